#!/usr/bin/env bash
# demo-org.sh CLIENT.CNF DATABASE [CONFIG.INI] : loads a small demo organisation (one company,
# two departments, three staff members, one administrator, a small rights catalogue and one
# role holding the staff) with generated passwords, and prints the logins once. Does
# nothing when the database already has a company. When CONFIG.INI puts the server in a
# domain ([Environment] Distributed=1, Domain=d), the ids start at the domain's block.
set -euo pipefail
cnf="$1" db="$2" config="${3:-}"
q() { mariadb --defaults-extra-file="$cnf" -N -B "$db" -e "$1"; }

if [ "$(q 'SELECT COUNT(*) FROM company')" != "0" ]; then
  exit 0
fi

environment() {  # key: its value in [Environment] of config.ini (sections and keys in any case)
  [ -f "$config" ] || return 0
  awk -F= -v key="$1" '
    /^[[:space:]]*\[/ { s = tolower($0); gsub(/[[:space:]\[\]]/, "", s); next }
    s == "environment" { k = tolower($1); gsub(/[[:space:]]/, "", k); if (k == tolower(key)) { v = $2; gsub(/[[:space:]\r]/, "", v); print v } }
  ' "$config" | tail -n 1
}
domain="$(environment Domain)"
if [ "$(environment Distributed)" = 1 ] && [[ "$domain" =~ ^[0-9]+$ ]] && [ "$domain" -ge 1 ] && [ "$domain" -le 58 ]; then
  # A domain's companies and employees carry it in the top byte of their ids.
  q "UPDATE global_value SET KeyValue = GREATEST(KeyValue, $(( (domain << 24) - 1 ))) WHERE typeid = 1;"
fi

digest() { printf '%s' "$1" | md5sum | cut -d' ' -f1 | tr 'a-f' 'A-F'; }
secret() { openssl rand -base64 12 | tr -d '/+=' | cut -c1-12; }

declare -A pw
for who in admin alice bob carol; do pw[$who]="$(secret)"; done

# Ids come from global_value like every other id; companies and employees share type 1. The
# departments are what the console writes: "" marks the top level, siblings are numbered from 1.
q "
SET @c := 0, @d1 := 0, @d2 := 0;
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 1; SET @c := LAST_INSERT_ID();
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 3; SET @d1 := LAST_INSERT_ID();
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 3; SET @d2 := LAST_INSERT_ID();
INSERT INTO company (companyid, caption, createdate) VALUES (@c, 'Demo Company', NOW());
INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES
  (CAST(@d1 AS CHAR), '', @c, 'Engineering', 1),
  (CAST(@d2 AS CHAR), '', @c, 'Sales', 2);
INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '$(digest "${pw[admin]}")', @c);
"
sort=0
for who in alice bob carol; do
  dept='@d1'; [ "$who" = carol ] && dept='@d2'
  q "
SET @c := (SELECT MIN(companyid) FROM company);
SET @d1 := (SELECT deptid FROM dept WHERE companyid = @c AND caption = 'Engineering');
SET @d2 := (SELECT deptid FROM dept WHERE companyid = @c AND caption = 'Sales');
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 1; SET @u := LAST_INSERT_ID();
INSERT INTO employee (userid, username, password, realname, createtime) VALUES (@u, '$who', '$(digest "${pw[$who]}")', '${who^}', NOW());
INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (@u, $dept, @c, $sort);
"
  sort=$((sort + 1))
done

# The rights catalogue lives under company 0 and serves every company; the console's
# rights tree shows it below its own root, which stands for right 1.
q "
INSERT IGNORE INTO rights (rightid, caption, companyid, des, sortnumber) VALUES
  (2, '发送文件', 0, '在线与离线文件', 1),
  (3, '创建群组', 0, '创建和管理群组', 2),
  (4, '语音视频', 0, '语音与视频通话', 3),
  (5, '发送短信', 0, '短信与群发短信', 4),
  (6, '系统广播', 0, '查看系统消息', 5);
SET @c := (SELECT MIN(companyid) FROM company);
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 5; SET @r := LAST_INSERT_ID();
INSERT INTO role (roleid, caption, companyid, des) VALUES (@r, '普通员工', @c, '全体员工的基本权限');
INSERT INTO role_right (roleid, rightid, companyid) VALUES (@r, 2, @c), (@r, 3, @c), (@r, 6, @c);
INSERT INTO emp_role (userid, roleid, companyid) SELECT DISTINCT userid, @r, @c FROM deptemp WHERE companyid = @c;
UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) WHERE typeid = 6; SET @l := LAST_INSERT_ID();
INSERT INTO role_limit (id, roleid, companyid, rvalue, type) VALUES (@l, @r, @c, 'SingleFileSize:100', 0);
"

company="$(q 'SELECT MIN(companyid) FROM company')"
echo "Demo organisation loaded (company id $company). These passwords are shown only now:"
echo "  console administrator: admin / ${pw[admin]}"
for who in alice bob carol; do echo "  staff member:          $who / ${pw[$who]}"; done
