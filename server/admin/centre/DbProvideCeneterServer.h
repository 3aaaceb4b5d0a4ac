#pragma once
// TDbProvideCeneterServer: the data-centre facade between the command handlers and the
// data classes. Owns the id generator, the start pages, the system-message broadcast,
// the outside libraries and the "DisposePubFun" sub-commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ManagerSessions.h"
#include "base/SuperObjectEx.h"
#include "data/AdminEnv.h"
#include "data/Company.h"
#include "data/Department.h"
#include "data/DeptTree.h"
#include "data/Employee.h"
#include "data/GroupFriend.h"
#include "data/GroupJson.h"
#include "data/Msn.h"
#include "data/Role.h"
#include "data/View.h"
#include "db/ConnectionPool.h"
#include "db/GlobalIdAllocator.h"
#include "db/QryPool.h"
#include "friends/FriendGroupFiles.h"
#include "mail/OutsideLibrary.h"
#include "mail/WinMailPlugin.h"
#include "packet/CommandTable.h"
#include "portal/Integrate.h"

class TDbProvideCeneterServer {
 public:
  /// Pool: the server's connection pool; ServerFolder: where data/ and the outside
  /// libraries live (trailing '/'); IdDomain: the domain whose ids it hands out (-1: none).
  TDbProvideCeneterServer(TConnectionPool& Pool, std::string ServerFolder, int32_t IdDomain = -1);
  TDbProvideCeneterServer(const TDbProvideCeneterServer&) = delete;
  TDbProvideCeneterServer& operator=(const TDbProvideCeneterServer&) = delete;

  // The data object of one command (any thread).
  TCompany Company(const TManagerScope& Scope) const { return TCompany(FEnv, Scope); }
  TDepartment Department(const TManagerScope& Scope) const { return TDepartment(FEnv, Scope); }
  Tdept Dept(const TManagerScope& Scope) const { return Tdept(FEnv, Scope); }
  TEmployee Employee(const TManagerScope& Scope) const { return TEmployee(FEnv, Scope); }
  TRole Role(const TManagerScope& Scope) const { return TRole(FEnv, Scope); }
  Tview View(const TManagerScope& Scope) const { return Tview(FEnv, Scope); }
  TMsn Msn(const TManagerScope& Scope) const { return TMsn(FEnv, Scope); }
  TGroupFriend GroupFriend(const TManagerScope& Scope) const { return TGroupFriend(FEnv, Scope); }
  TIntegrate Integrate() { return TIntegrate(FQryPool, FServerFolder); }
  TGroupJson GroupJson(const TManagerScope& Scope) const { return TGroupJson(FEnv, Scope); }

  /// The next id of the type, -1 when the type has no row. Any thread.
  int32_t GetID(int32_t TypeId);
  /// View ids (type 4) for a console. Value 0 (its login): the next id r, and the counter
  /// moves to r + kViewIdBlock, so r + 51 ... r + kViewIdBlock are that console's to number.
  /// Value v > 0 (an id it used): no id is taken, the counter is raised to v when lower, and
  /// the counter is answered. -1 when the type has no row or a block would pass 2^31 - 1. Any thread.
  int32_t GetViewID(int32_t Value);
  static constexpr int32_t kViewIdBlock = 10050;
  /// Sets the counter; Value + 1. Any thread.
  int32_t SetID(int32_t TypeId, int32_t Value);
  /// The start page of Heads' "companyid": saves (setting Heads' "state") or reads it.
  /// nullopt when the caller's copy (head "NPMD5") is current.
  std::optional<TJson> NewPage(TJson& Heads);
  /// The role-limit answer of the request's heads (TRole::RoleRightLimit).
  TJson RoleRightLimit(const TJson& Heads, const TManagerScope& Scope);
  // Portal entries: the "web" head under the company rule, then TIntegrate.
  std::string SetIntegrageteInfo(const std::string& Web, std::string_view PicStream, const TManagerScope& Scope);
  std::string GetIntegragePic(const std::string& Web, const TManagerScope& Scope);
  std::string GetIntegragePicFile(const std::string& Web);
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
  /// How a system message goes on to its receivers: the message object's JSON text in, a code
  /// out (1: handed on). Set before the server runs.
  using TSysMsgChannel = std::function<int(const std::string& Message)>;
  void SetSysMsgChannel(TSysMsgChannel Channel) { FSysMsgChannel = std::move(Channel); }
  /// SendSysMsg's code when no channel is set (the server joins no router).
  static constexpr int kNoSysMsgChannel = 2;
  /// The channel's code: 1 when handed on for delivery to "MessageReceiverGroup".
  int SendSysMsg(const std::string& Message);

  TManagerSessions& Sessions() { return FSessions; }
  const TAdminDataEnv& Env() const { return FEnv; }
  TQryPool& QryPool() { return FQryPool; }

  /// The "DisposePubFun" sub-commands ("cmd" of the request object): the request object and
  /// the caller's company scope in, JSON text out; an unknown one answers {"result":""}.
  struct TSubCommand {
    std::string Name;
    std::string (TDbProvideCeneterServer::*Handler)(const TJson& O, const TManagerScope& Scope);
  };
  static const TCommandTable<TSubCommand>& SubCommands();

 private:
  std::string OnMsnPost(const TJson& O, const TManagerScope& Scope);
  std::string OnGetMsnNumber(const TJson& O, const TManagerScope& Scope);
  std::string OnUserFriendInit(const TJson& O, const TManagerScope& Scope);
  std::string OnUnknownSubCommand(const TJson& O, const TManagerScope& Scope);
  /// True when the user is a member of the scope's company (always for company 0).
  bool UserInScope(const std::string& UserId, const TManagerScope& Scope);

  std::string FServerFolder;
  TQryPool FQryPool;
  TGlobalIdAllocator FIds;
  std::mutex FOutsideLock;  // one call at a time into winmail_plugin.so and svr.so
  TWinMailPlugin FMail;
  TOutsideLibrary FSvr;
  TFriendGroupFiles FFriends;
  TAdminDataEnv FEnv;
  TManagerSessions FSessions;
  TSysMsgChannel FSysMsgChannel;
};
