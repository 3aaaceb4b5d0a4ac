#!/usr/bin/env bash
# Fails when an include crosses the layers the wrong way:
#   foundation/ includes nothing above it; provider/ includes only foundation/;
#   server/services/ and server/admin/ do not include each other; console/ includes neither
#   server/ nor provider/; the console's core (console/ui/core/) includes no page and no widget.
# And the console's pages change no list or index of the organisation model (TOrgModel): they
# read them, and change them through the model's operations in the core; they take answers
# from their request queue's routes only.
# Include roots: foundation/ ("base/", "net/", "db/" ...), server/services/ ("router/", "link/" ...),
# server/admin/ ("data/", "centre/", "server/"), provider/ ("login/", "dbhandle/" ...).
# Its counterpart on the built binaries, tools/check-class-names.py (the ctest layers_class_names),
# fails when one class name is defined in two libraries that a binary links.
set -euo pipefail
cd "$(dirname "$0")/.."

prefixes() { find "$1" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort; }
mapfile -t foundation < <(prefixes foundation)
mapfile -t services < <(prefixes server/services)
mapfile -t admin < <(prefixes server/admin)
mapfile -t providerdirs < <(prefixes provider)

# Prefixes of one root that name nothing in another (foundation's "login/" is its own).
only() {  # root-prefixes... -- other-prefixes...
  local -a mine=() other=(); local seen=0
  for p in "$@"; do
    if [ "$p" = "--" ]; then seen=1; continue; fi
    if [ $seen -eq 0 ]; then mine+=("$p"); else other+=("$p"); fi
  done
  for p in "${mine[@]}"; do
    local clash=0
    for o in "${other[@]}"; do [ "$p" = "$o" ] && clash=1; done
    [ $clash -eq 0 ] && echo "$p"
  done
}

fail=0
check() {  # folder, description, prefixes that folder must not include...
  local folder=$1 what=$2; shift 2
  [ -d "$folder" ] || return 0
  [ $# -gt 0 ] || return 0
  local alt; alt=$(printf '%s|' "$@"); alt=${alt%|}
  local hits
  hits=$(git grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"(${alt})/" -- "$folder" || true)
  if [ -n "$hits" ]; then
    echo "layer check: $what"
    echo "$hits"
    fail=1
  fi
}

mapfile -t services_only < <(only "${services[@]}" -- "${foundation[@]}")
mapfile -t admin_only < <(only "${admin[@]}" -- "${foundation[@]}")
mapfile -t provider_only < <(only "${providerdirs[@]}" -- "${foundation[@]}")

above_foundation=("${services_only[@]}" "${admin_only[@]}" "${provider_only[@]}" server provider shell console)
check foundation "foundation/ includes something above it" "${above_foundation[@]}"
check provider "provider/ includes something other than foundation/" "${services_only[@]}" "${admin_only[@]}" server shell console
check server/services "server/services/ includes server/admin/" "${admin_only[@]}" shell
check server/admin "server/admin/ includes server/services/" "${services_only[@]}" shell
check console "console/ includes server/ or provider/" "${services_only[@]}" "${admin_only[@]}" "${provider_only[@]}" server provider shell

# Relative includes could walk around the roots.
rel=$(git grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"\.\./' -- foundation provider server console || true)
if [ -n "$rel" ]; then
  echo "layer check: relative include"
  echo "$rel"
  fail=1
fi

core=$(git grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+("console/ui/pages/|<Qt?Widgets|<Q(Widget|Dialog|Menu|Action|TreeWidget|ListWidget|TreeView|Application|PushButton|Label|LineEdit|MessageBox)\b)' -- console/ui/core || true)
if [ -n "$core" ]; then
  echo "layer check: the console's core includes a page or a widget"
  echo "$core"
  fail=1
fi

# The model's lists and indexes by the names pages read them.
lists='CompanyList|DepartmentList|DepartmentHash|DepartmentTree|DepartmentTreeHash|TreeMade|EmpList|EmpHash|DeptLoadedHash'
lists+='|UserList|UserHash|CompanyUserList|CompanyUserHash|CompanyRoleList|UserRoleList|ViewUserRightHash'
mutators='push_back|emplace_back|emplace|emplace_hint|insert|insert_or_assign|try_emplace|erase|clear|pop_back|swap|resize|assign|extract|merge'
writes=$(git grep -nE "\\.(${lists})[[:space:]]*(\\.|->)[[:space:]]*(${mutators})[[:space:]]*\\(|\\.(${lists})[[:space:]]*(\\[[^]]*\\])?[[:space:]]*=[^=]|std::(erase|erase_if|swap|sort|stable_sort|remove|remove_if|reverse|rotate)[[:space:]]*\\([^,]*\\.(${lists})\\b|const_cast|\\bF(${lists})\\b" -- console/ui/pages || true)
if [ -n "$writes" ]; then
  echo "layer check: a page changes a list or index of the organisation model (use a TOrgModel operation)"
  echo "$writes"
  fail=1
fi

# A page's answers come by its queue's routes (TRequestQueue::Routes()), one way for all.
signal=$(git grep -n 'TRequestQueue::OnHttpOver' -- console/ui/pages || true)
if [ -n "$signal" ]; then
  echo "layer check: a page takes answers from the queue's signal (register a route instead)"
  echo "$signal"
  fail=1
fi

[ $fail -eq 0 ] && echo "layer check: passed"
exit $fail
