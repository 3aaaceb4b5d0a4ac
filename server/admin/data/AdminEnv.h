#pragma once
// What the data objects of one administration command work with.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "db/GlobalIdAllocator.h"
#include "db/QryPool.h"

class TWinMailPlugin;
class TFriendGroupFiles;

/// The process's database and plugin objects, shared by every command.
struct TAdminDataEnv {
  TQryPool* Qry = nullptr;
  TGlobalIdAllocator* Ids = nullptr;
  std::string ServerFolder;        // the server program's folder, with a trailing '/'
  TWinMailPlugin* Mail = nullptr;  // nullptr: nothing is pushed
  TFriendGroupFiles* Friends = nullptr;
};

/// The company the logged-in manager acts on; 0 acts on every company.
struct TManagerScope {
  int32_t CompanyId = 0;
  bool AllCompanies() const { return CompanyId == 0; }
};

/// A refusal that the command answers in its own form; the text goes to the console.
class EAdminError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Refusal texts.
inline constexpr const char* kNoRightText = "无权操作其他公司的数据";
inline constexpr const char* kBadIdText = "编号必须是十进制数字";
inline constexpr const char* kNoSuchDeptText = "部门不存在！";
inline constexpr const char* kNoSuchParentText = "上级部门不存在！";
inline constexpr const char* kNoSuchMemberText = "用户不在该部门！";
