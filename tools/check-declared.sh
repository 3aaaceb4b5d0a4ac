#!/usr/bin/env bash
# Fails when a class declares a method that nothing defines: no body in the class, and no
# definition of Class::Method anywhere in the tracked C++ files. Pure, deleted and defaulted
# declarations, Qt signals (moc writes their bodies) and pointers to members are not methods
# to define. Universal Ctags reads the declarations and the definitions; out-of-class
# definitions it does not tag (such as "T::~T() = default;") are found by their first line.
# Overloads count by name: one definition of a name answers for all its declarations.
set -euo pipefail
cd "$(dirname "$0")/.."
tags=$(mktemp)
trap 'rm -f "$tags"' EXIT
git ls-files -- '*.cpp' '*.h' |
  ctags -x --_xformat='%K|%{scopeKind}|%s|%N|%{C++.properties}|%F|%n' --kinds-c++=fp \
    --fields-c++=+'{properties}' --language-force=c++ -L - > "$tags"
python3 - "$tags" <<'EOF'
import re, subprocess, sys

defined, declared = set(), []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    kind, scope_kind, scope, name, props, path, lineno = line.rstrip("\n").split("|")
    cls = scope.split("::")[-1]
    props = props.split(",")
    if kind == "function" or "default" in props or "delete" in props:
        defined.add((cls, name))
    elif kind == "prototype" and scope_kind in ("class", "struct") and "pure" not in props:
        declared.append((cls, name, path, int(lineno)))

texts = {}
def text(path):
    if path not in texts:
        texts[path] = open(path, encoding="utf-8", errors="replace").read().split("\n")
    return texts[path]

access = re.compile(r"^\s*(public|protected|private)?\s*(slots|Q_SLOTS|signals|Q_SIGNALS)?\s*:\s*$")
def in_signals(path, lineno):
    for line in reversed(text(path)[: lineno - 1]):
        m = access.match(line)
        if m and (m.group(1) or m.group(2)):
            return m.group(2) in ("signals", "Q_SIGNALS")
    return False

missing = []
for cls, name, path, lineno in declared:
    if (cls, name) in defined:
        continue
    decl = text(path)[lineno - 1]
    if "(*" in decl or "::*" in decl or in_signals(path, lineno):
        continue
    # A definition ctags did not tag: a line that starts a declaration with Class::Method(.
    first = r"^[^\s#/].*\b" + re.escape(cls) + r"::" + re.escape(name) + r"\s*\("
    if subprocess.run(["git", "grep", "-qE", first, "--", "*.cpp", "*.h"]).returncode == 0:
        continue
    missing.append(f"{path}:{lineno}: {cls}::{name} is declared and never defined")

for m in missing:
    print(m)
if missing:
    print("declaration check: remove the declarations or define them")
    sys.exit(1)
print("declaration check: passed")
EOF
