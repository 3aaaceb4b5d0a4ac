-- The database of the administration data server and the provider library.
-- InnoDB, utf8mb4. Safe to apply again: tables are created when missing and
-- provisioned rows are added only when absent. Login names compare exactly (utf8mb4_bin).

SET NAMES utf8mb4;

CREATE TABLE IF NOT EXISTS company (
  companyid   INT NOT NULL,
  caption     VARCHAR(200) NOT NULL DEFAULT '',
  createdate  DATETIME NULL,
  PRIMARY KEY (companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Department ids are handed out by id type 3 but handled as text.
CREATE TABLE IF NOT EXISTS dept (
  deptid     VARCHAR(64) NOT NULL,
  superid    VARCHAR(64) NOT NULL DEFAULT '',
  companyid  INT NOT NULL,
  caption    VARCHAR(200) NOT NULL DEFAULT '',
  sortnum    INT NOT NULL DEFAULT 0,
  PRIMARY KEY (companyid, deptid),
  KEY dept_super (companyid, superid, sortnum),
  KEY dept_id (deptid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Memberships; sortnum is the "powerid" of the administration commands.
CREATE TABLE IF NOT EXISTS deptemp (
  userid     INT NOT NULL,
  deptid     VARCHAR(64) NOT NULL,
  companyid  INT NOT NULL,
  sortnum    INT NOT NULL DEFAULT 0,
  PRIMARY KEY (companyid, deptid, userid),
  KEY deptemp_user (userid, companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The same login name may exist in several companies: username is not unique.
CREATE TABLE IF NOT EXISTS employee (
  userid       INT NOT NULL,
  username     VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  password     VARCHAR(128) NOT NULL DEFAULT '',
  realname     VARCHAR(100) NOT NULL DEFAULT '',
  sex          VARCHAR(16) NOT NULL DEFAULT '',
  age          INT NOT NULL DEFAULT 0,
  duty         VARCHAR(100) NOT NULL DEFAULT '',
  country      VARCHAR(100) NOT NULL DEFAULT '',
  province     VARCHAR(100) NOT NULL DEFAULT '',
  city         VARCHAR(100) NOT NULL DEFAULT '',
  bloodtype    VARCHAR(16) NOT NULL DEFAULT '',
  birthday     VARCHAR(32) NOT NULL DEFAULT '1970-01-01',
  url          VARCHAR(255) NOT NULL DEFAULT '',
  description  TEXT NULL,
  telphone     VARCHAR(64) NOT NULL DEFAULT '',
  mobile       VARCHAR(64) NOT NULL DEFAULT '',
  fax          VARCHAR(64) NOT NULL DEFAULT '',
  mail         VARCHAR(255) NOT NULL DEFAULT '',
  linkaddress  VARCHAR(255) NOT NULL DEFAULT '',
  zipcode      VARCHAR(32) NOT NULL DEFAULT '',
  workcode     VARCHAR(64) NOT NULL DEFAULT '',
  createtime   DATETIME NULL,
  faceid       VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (userid),
  KEY employee_username (username),
  KEY employee_realname (realname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Administrators; password holds the upper-case hex MD5 of the manager's password.
CREATE TABLE IF NOT EXISTS manager_user (
  id         INT NOT NULL AUTO_INCREMENT,
  logname    VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  password   VARCHAR(64) NOT NULL DEFAULT '',
  companyid  INT NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY manager_login (companyid, logname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS role (
  roleid     INT NOT NULL,
  caption    VARCHAR(200) NOT NULL DEFAULT '',
  companyid  INT NOT NULL,
  des        VARCHAR(500) NOT NULL DEFAULT '',
  PRIMARY KEY (roleid),
  KEY role_company (companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The rights catalogue; rows of company 0 are the catalogue for every company.
CREATE TABLE IF NOT EXISTS rights (
  rightid     INT NOT NULL,
  caption     VARCHAR(200) NOT NULL DEFAULT '',
  companyid   INT NOT NULL DEFAULT 0,
  des         VARCHAR(500) NOT NULL DEFAULT '',
  sortnumber  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (companyid, rightid),
  KEY rights_id (rightid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Link tables: a link is stored once; inserting an existing one is skipped.
CREATE TABLE IF NOT EXISTS role_right (
  roleid     INT NOT NULL,
  rightid    INT NOT NULL,
  companyid  INT NOT NULL,
  UNIQUE KEY role_right_unique (roleid, rightid, companyid),
  KEY role_right_role (roleid, companyid),
  KEY role_right_right (rightid, companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS emp_role (
  userid     INT NOT NULL,
  roleid     INT NOT NULL,
  companyid  INT NOT NULL,
  UNIQUE KEY emp_role_unique (userid, roleid, companyid),
  KEY emp_role_user (userid, companyid),
  KEY emp_role_role (roleid, companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Databases made before the links were unique get the key; of duplicate links one is
-- kept. The table is rebuilt beside the old one and swapped in by one rename.
SET @once := (SELECT COUNT(*) = 0 FROM information_schema.statistics
  WHERE table_schema = DATABASE() AND table_name = 'role_right' AND index_name = 'role_right_unique');
SET @sql := IF(@once, 'DROP TABLE IF EXISTS role_right_new', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'CREATE TABLE role_right_new LIKE role_right', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'ALTER TABLE role_right_new ADD UNIQUE KEY role_right_unique (roleid, rightid, companyid)', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'INSERT INTO role_right_new (roleid, rightid, companyid) SELECT DISTINCT roleid, rightid, companyid FROM role_right', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'RENAME TABLE role_right TO role_right_old, role_right_new TO role_right', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'DROP TABLE role_right_old', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @once := (SELECT COUNT(*) = 0 FROM information_schema.statistics
  WHERE table_schema = DATABASE() AND table_name = 'emp_role' AND index_name = 'emp_role_unique');
SET @sql := IF(@once, 'DROP TABLE IF EXISTS emp_role_new', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'CREATE TABLE emp_role_new LIKE emp_role', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'ALTER TABLE emp_role_new ADD UNIQUE KEY emp_role_unique (userid, roleid, companyid)', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'INSERT INTO emp_role_new (userid, roleid, companyid) SELECT DISTINCT userid, roleid, companyid FROM emp_role', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'RENAME TABLE emp_role TO emp_role_old, emp_role_new TO emp_role', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;
SET @sql := IF(@once, 'DROP TABLE emp_role_old', 'DO 0');
PREPARE step FROM @sql; EXECUTE step; DEALLOCATE PREPARE step;

-- rvalue: a limit key, a colon and a decimal value.
CREATE TABLE IF NOT EXISTS role_limit (
  id         INT NOT NULL,
  roleid     INT NOT NULL,
  companyid  INT NOT NULL,
  rvalue     VARCHAR(255) NOT NULL DEFAULT '',
  type       INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY role_limit_role (roleid, companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Views; company 0 holds the multi-domain views.
CREATE TABLE IF NOT EXISTS view_info (
  viewid        INT NOT NULL,
  caption       VARCHAR(200) NOT NULL DEFAULT '',
  description   VARCHAR(500) NOT NULL DEFAULT '',
  companyid     INT NOT NULL DEFAULT 0,
  defaultright  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (viewid),
  KEY view_info_company (companyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- nodetype: 0 user, 1 department, 2 company, 3 label; nodedataid is the id as text.
-- tag matters for company nodes only (0 shows, -1 hides).
CREATE TABLE IF NOT EXISTS view_node (
  nodeid      INT NOT NULL,
  nodetype    INT NOT NULL DEFAULT 0,
  nodedataid  VARCHAR(64) NOT NULL DEFAULT '',
  viewid      INT NOT NULL,
  companyid   INT NOT NULL DEFAULT 0,
  tag         INT NOT NULL DEFAULT 0,
  PRIMARY KEY (viewid, nodeid),
  KEY view_node_data (nodetype, nodedataid),
  KEY view_node_company (companyid, nodetype)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS view_ref (
  nodeid        INT NOT NULL,
  parentnodeid  INT NOT NULL DEFAULT 0,
  viewid        INT NOT NULL,
  sortnum       INT NOT NULL DEFAULT 0,
  caption       VARCHAR(200) NOT NULL DEFAULT '',
  PRIMARY KEY (viewid, nodeid),
  KEY view_ref_parent (viewid, parentnodeid, sortnum)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS view_user (
  viewid     INT NOT NULL,
  userid     INT NOT NULL,
  userright  INT NOT NULL DEFAULT 0,
  KEY view_user_view (viewid, userid),
  KEY view_user_user (userid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The first row's tag is the organisation's change mark.
CREATE TABLE IF NOT EXISTS updatetag (
  id   INT NOT NULL AUTO_INCREMENT,
  tag  VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Web integration and message portal items; url holds Base64 of the address.
CREATE TABLE IF NOT EXISTS integrate (
  guid            VARCHAR(64) NOT NULL,
  caption         VARCHAR(200) NOT NULL DEFAULT '',
  url             TEXT NULL,
  picname         VARCHAR(255) NOT NULL DEFAULT '',
  display         INT NOT NULL DEFAULT 0,
  tag             INT NOT NULL DEFAULT 0,
  companyid       INT NOT NULL DEFAULT 0,
  deptid          VARCHAR(64) NOT NULL DEFAULT '',
  createtime      DATETIME NULL,
  sortnumber      INT NOT NULL DEFAULT 0,
  messagestyleid  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (guid),
  KEY integrate_company (companyid, tag, sortnumber),
  KEY integrate_style (messagestyleid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Message records uploaded by clients; ids of type 9; the date-time is stored as sent.
CREATE TABLE IF NOT EXISTS msn (
  id               INT NOT NULL,
  messagemail      VARCHAR(255) NOT NULL DEFAULT '',
  messagecontent   MEDIUMTEXT NULL,
  messagedatetime  VARCHAR(32) NOT NULL DEFAULT '',
  messagetype      INT NOT NULL DEFAULT 0,
  RecMail          VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY msn_mail (messagemail),
  KEY msn_recmail (RecMail)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS MsgMonitor (
  id            BIGINT NOT NULL AUTO_INCREMENT,
  msgid         VARCHAR(64) NOT NULL DEFAULT '',
  msgname       VARCHAR(255) NOT NULL DEFAULT '',
  msgcontent    MEDIUMTEXT NULL,
  msgfontinfo   VARCHAR(500) NOT NULL DEFAULT '',
  msgtype       INT NOT NULL DEFAULT 0,
  senduserid    INT NOT NULL DEFAULT 0,
  sendusername  VARCHAR(100) NOT NULL DEFAULT '',
  revuserid     INT NOT NULL DEFAULT 0,
  revusername   VARCHAR(100) NOT NULL DEFAULT '',
  msgtime       DATETIME NULL,
  createtime    DATETIME NULL,
  companyid     INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY msgmonitor_msgid (msgid),
  KEY msgmonitor_company (companyid, msgtime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per waiting receiver and message (flag 0 waiting).
CREATE TABLE IF NOT EXISTS offlinemessage_relation (
  msgid   VARCHAR(64) NOT NULL,
  userid  INT NOT NULL,
  flag    INT NOT NULL DEFAULT 0,
  KEY offline_rel_user (userid, flag),
  UNIQUE KEY offline_rel_msg_user (msgid, userid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per message; content is empty (NULL) when messages are kept in files.
CREATE TABLE IF NOT EXISTS offlinemessage_content (
  msgid       VARCHAR(64) NOT NULL,
  content     MEDIUMTEXT NULL,
  createtime  DATETIME(3) NULL,
  orderid     INT NOT NULL DEFAULT 0,
  PRIMARY KEY (msgid),
  KEY offline_content_order (createtime, orderid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Id counters: KeyValue is the last id handed out for the type.
CREATE TABLE IF NOT EXISTS global_value (
  typeid    INT NOT NULL,
  KeyValue  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Face picture files that were replaced but could not be removed.
CREATE TABLE IF NOT EXISTS emp_face_del (
  id      BIGINT NOT NULL AUTO_INCREMENT,
  faceid  VARCHAR(255) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Telephony codes per user.
CREATE TABLE IF NOT EXISTS AddCode (
  userid        INT NOT NULL,
  addcode       VARCHAR(64) NOT NULL DEFAULT '',
  serialnumber  VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (userid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A transaction of the administration server names itself here while it commits, so that one
-- whose commit answer was lost (its database node failed) can be looked up on another node.
CREATE TABLE IF NOT EXISTS commit_check (
  token  VARCHAR(40) NOT NULL,
  at     TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (token)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The pools' liveness test deletes nothing from this table.
CREATE TABLE IF NOT EXISTS dbcon (
  id int(11) NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Id types: 1 companies and employees (one counter), 3 departments, 4 views,
-- 5 roles, 6 role limit rows, 9 message records.
INSERT IGNORE INTO global_value (typeid, KeyValue) VALUES
  (1, 0), (3, 0), (4, 1000000000), (5, 0), (6, 0), (9, 0);

-- View ids start above every company id: multi-domain views take company ids as theirs.
UPDATE global_value SET KeyValue = 1000000000 WHERE typeid = 4 AND KeyValue < 1000000000;

INSERT IGNORE INTO dbcon (id) VALUES (0);
