#pragma once
// The records of the organisation model: companies and departments, users in departments,
// the user directory, roles, rights and per-view user rights.
#include <cstdint>
#include <string>
#include <vector>

#include "console/ui/core/Record.h"

namespace corlane {

/// A company (tag 1), a department (tag 2) or a node of a view.
struct TDepartment : TRecord {
  std::string bm;       // department id (empty for a company)
  std::string name;     // caption
  std::string superbm;  // parent department id (empty for a company or a top-level department)
  int32_t sortnumber = 0;
  int32_t eid = 0;  // company id
  std::string movetopredeptid;
  std::vector<TDepartment*> obj;  // children, in order (owned by the model)
  int32_t ImageIndex = 0;
  int32_t tag = 0;
  int32_t viewid = 0, vpid = 0, vid = 0, vright = 0;
  std::string viewjson;
  std::string desc;
  int32_t vtag = 0;
};
using PDepartment = TDepartment*;

/// One user in one department of one company.
struct TEmployee : TRecord {
  int32_t companyid = 0;
  std::string deptid;
  int32_t userid = 0;
  std::string username, workcode, password, realname;
  int32_t powerid = 0;
  std::string sex, birthday;
  int32_t faceid = 0;
  std::string duty, mobile, telphone, fax, mail, desc;
  int32_t tag = 0, viewid = 0, vpid = 0, vid = 0, vsort = 0;
};
using PEmployee = TEmployee*;

/// One entry of the user directory.
struct TRoleUser : TRecord {
  int32_t userid = 0, roleid = 0;
  std::string username, realname;
  int32_t eid = 0;
  int32_t tag = 0;
  int32_t CheckType = 0, CheckState = 0;
};

struct TRole : TRecord {
  int32_t roleid = 0;
  std::string caption;
  int32_t tag = 0, userid = 0, eid = 0;
};

struct TRightRec : TRecord {
  int32_t id = 0, roleid = 0, rightid = 0, detailid = 0;
  std::string caption;
  int32_t parentid = 0, companyid = 0, ImageIndex = 0, tag = 0;
  std::string desc;
  int32_t CheckType = 0, CheckState = 0, click = 0;
};

struct TUserRight {
  int32_t userid = 0, viewid = 0;
  int32_t right = 0;
};

}  // namespace corlane
