#pragma once
// TDbProvideCeneterServer: the data-centre facade between the command handlers and the
// data classes. Owns the id generator, the start pages, the system-message broadcast,
// the outside libraries and the "DisposePubFun" sub-commands.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "IMServerPacketDispatcher.h"
#include "ManagerSessions.h"
#include "base/SuperObjectEx.h"
#include "data/AdminEnv.h"
#include "data/Company.h"
#include "data/Department.h"
#include "data/DeptTree.h"
#include "data/Employee.h"
#include "data/GroupJson.h"
#include "db/ConnectionPool.h"
#include "db/GlobalIdAllocator.h"
#include "db/QryPool.h"
#include "mail/OutsideLibrary.h"
#include "mail/WinMailPlugin.h"

class TDbProvideCeneterServer {
 public:
  /// Pool: the server's connection pool; ServerFolder: where data/ and the outside
  /// libraries live (trailing '/').
  TDbProvideCeneterServer(TConnectionPool& Pool, std::string ServerFolder);
  TDbProvideCeneterServer(const TDbProvideCeneterServer&) = delete;
  TDbProvideCeneterServer& operator=(const TDbProvideCeneterServer&) = delete;

  // The data object of one command (any thread).
  TCompany Company(const TManagerScope& Scope) const { return TCompany(FEnv, Scope); }
  TDepartment Department(const TManagerScope& Scope) const { return TDepartment(FEnv, Scope); }
  Tdept Dept(const TManagerScope& Scope) const { return Tdept(FEnv, Scope); }
  TEmployee Employee(const TManagerScope& Scope) const { return TEmployee(FEnv, Scope); }
  TGroupJson GroupJson(const TManagerScope& Scope) const { return TGroupJson(FEnv, Scope); }

  /// The next id of the type, -1 when the type has no row. Any thread.
  int32_t GetID(int32_t TypeId);
  /// Sets the counter; Value + 1. Any thread.
  int32_t SetID(int32_t TypeId, int32_t Value);
  /// The start page of Heads' "companyid": saves (setting Heads' "state") or reads it.
  /// nullopt when the caller's copy (head "NPMD5") is current.
  std::optional<TJson> NewPage(TJson& Heads);
  /// {"state"} of a broadcast to the members of Heads' "companyid".
  TJson SysMsgBroadCast(const TJson& Heads);
  /// "CacheRefresh" of svr.so in the server folder, when present.
  void PushDataToMap();
  std::string DisposePubFun(const std::string& Request, const TManagerScope& Scope);

  /// data/NewPage/<companyid>/newpage.txt (the folder is created).
  std::string GetNewPageFile(int32_t CompanyId);
  /// Distinct member ids of the company, joined by commas.
  std::string GetCompanyUserIDs(int32_t CompanyId);
  void CreateSysMsgRecord();
  TJson BuildSysMsg(const std::string& Receivers, const std::string& Title, const std::string& Content, int32_t TimeOut);
  /// 1 when handed on for delivery. No delivery channel exists yet: 0.
  int SendSysMsg(const std::string& Message);

  TManagerSessions& Sessions() { return FSessions; }
  const TAdminDataEnv& Env() const { return FEnv; }
  TQryPool& QryPool() { return FQryPool; }

 private:
  std::string OnMsnPost(const TJson& O, const TManagerScope& Scope);
  std::string OnGetMsnNumber(const TJson& O, const TManagerScope& Scope);
  std::string OnUserFriendInit(const TJson& O, const TManagerScope& Scope);
  /// True when the user is a member of the scope's company (always for company 0).
  bool UserInScope(const std::string& UserId, const TManagerScope& Scope);

  std::string FServerFolder;
  TQryPool FQryPool;
  TGlobalIdAllocator FIds;
  std::mutex FOutsideLock;  // one call at a time into winmail_plugin.so and svr.so
  TWinMailPlugin FMail;
  TOutsideLibrary FSvr;
  TAdminDataEnv FEnv;
  TIMServerPacketDispatcher FSubCommands;
  TManagerSessions FSessions;
};
