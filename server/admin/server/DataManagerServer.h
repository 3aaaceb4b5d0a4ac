#pragma once
// TDataManagerServer: the administration request server. It listens for the console,
// reads one text packet at a time per connection, runs the command's handler on a bounded
// pool of handler threads and writes at most one answer.
//
// Threads: accepts on the acceptor's thread, connection events on the server's own engine,
// handlers on the pool; the events reach the server through its gate. Stop ends them in
// that order: listener, pool, connections (their close events run), gate, engine.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdminCall.h"
#include "AnswerForms.h"
#include "centre/DbProvideCeneterServer.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/SvrNetAcceptor.h"
#include "packet/CommandTable.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/WorkerPool.h"

class TDataManagerServer {
 public:
  using THandler = TRef<TIMPacket> (TDataManagerServer::*)(TAdminCall&);
  struct TCommand {
    std::string Name;
    TAnswerKind Kind = TAnswerKind::E;
    THandler Handler = nullptr;  // nullptr: the command's data class is not built yet
  };

  /// Largest content of a request with a valid "Token", and largest after inflating "ZIP".
  static constexpr int32_t kMaxContentLength = 16 * 1024 * 1024;
  /// Requests waiting for a handler thread; past it a connection is closed.
  static constexpr size_t kMaxPendingRequests = 10000;
  /// The same for "LogIn" and requests without a valid token: a client before login.
  static constexpr int32_t kMaxContentBeforeLogin = 524288;
  /// Heads line of the commands whose head carries a whole view ("viewhandle", "MuitiDomainEx").
  static constexpr int32_t kMaxViewHeadsLength = 4 * 1024 * 1024;
  /// A request begun and not complete after this long closes its connection.
  static constexpr int32_t kMaxPacketTime = 60000;

  explicit TDataManagerServer(TDbProvideCeneterServer& Centre);
  ~TDataManagerServer();
  TDataManagerServer(const TDataManagerServer&) = delete;
  TDataManagerServer& operator=(const TDataManagerServer&) = delete;

  /// The answer to one request (nullptr: none), after the token and company checks. "ZIP"
  /// content is inflated only after the token check, within MaxInflated bytes; content that
  /// will not inflate sets Broken (when given) and gets no answer. Never throws. Any thread.
  TRef<TIMPacket> Dispatch(TIMPacket* Request, int32_t MaxInflated = kMaxContentLength, bool* Broken = nullptr);
  using TCommandList = TCommandTable<TCommand>;
  /// The command table; a command it does not name is logged and gets no answer.
  static const TCommandList& CommandTable();
  /// The commands in table order.
  static const std::vector<TCommand>& Commands() { return CommandTable().Rows(); }
  static const TCommand* FindCommand(const std::string& Name);

  /// Packet time bound of new connections (ms); set before Run.
  int32_t MaxPacketTime = kMaxPacketTime;

  /// Listens on BindIP ("." all addresses) and Port (0: any) with HandlerThreads threads.
  /// False when the port cannot be bound. Not from a handler thread.
  bool Run(const std::string& BindIP, int Port, int HandlerThreads = 8);
  /// Stops listening and the handlers, closes every connection and stops the engine once
  /// their events have run. Idempotent. Not from a handler thread or the engine.
  void Stop();
  int Port() const { return FAcceptor.Port(); }
  size_t ConnectionCount() const;

  TDbProvideCeneterServer& Centre() { return FCentre; }

 private:
  /// A manager of one company may name only that company in "eid", "companyid", "neweid".
  bool CompanyHeadsAllowed(const TCommand& Cmd, const TAdminCall& Call) const;

  // Network.
  void DoAccept(int S);
  /// On the worker: bounds the content by the request's token, then reads it or closes.
  void DoHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet);
  void DoImPacket(TIMServerPacketIO* IO, TIMPacket* Packet);
  void DoIOClose(TIMServerPacketIO* IO);

  // Companies.
  TRef<TIMPacket> OnLogIn(TAdminCall& c);
  TRef<TIMPacket> OnEnterPriseAdd(TAdminCall& c);
  TRef<TIMPacket> OnEnterPriseEdit(TAdminCall& c);
  TRef<TIMPacket> OnEnterPriseDelete(TAdminCall& c);
  TRef<TIMPacket> OnGetEnterPriseID(TAdminCall& c);
  TRef<TIMPacket> OnGetEnterPriseInfo(TAdminCall& c);
  TRef<TIMPacket> OnSetManagerPassWord(TAdminCall& c);
  // Departments.
  TRef<TIMPacket> OnDepartmentAdd(TAdminCall& c);
  TRef<TIMPacket> OnDepartmentEdit(TAdminCall& c);
  TRef<TIMPacket> OnDepartMentDelete(TAdminCall& c);
  TRef<TIMPacket> OnGetDepartmentInfo(TAdminCall& c);
  TRef<TIMPacket> OnGetDepartmentInfoStream(TAdminCall& c);
  TRef<TIMPacket> OnDepartmentSort(TAdminCall& c);
  TRef<TIMPacket> OnDepartmentIdUpdate(TAdminCall& c);
  TRef<TIMPacket> OnDepartmentIdDelete(TAdminCall& c);
  TRef<TIMPacket> OnDeptEmpByUserListDelete(TAdminCall& c);
  // Employees.
  TRef<TIMPacket> OnEmployeeAdd(TAdminCall& c);
  TRef<TIMPacket> OnEmployeeEdit(TAdminCall& c);
  TRef<TIMPacket> OnEmployeeDeleteByID(TAdminCall& c);
  TRef<TIMPacket> OnGetEmployeeInfo(TAdminCall& c);
  TRef<TIMPacket> OnGetEmployeeInfoStream(TAdminCall& c);
  TRef<TIMPacket> OnGetEmployeeInfoByID(TAdminCall& c);
  TRef<TIMPacket> OnGetEmployeeNameByID(TAdminCall& c);
  TRef<TIMPacket> Ongetusers(TAdminCall& c);
  TRef<TIMPacket> OngetusersStream(TAdminCall& c);
  TRef<TIMPacket> OnEmpInDepts(TAdminCall& c);
  TRef<TIMPacket> OnEmpUserNameCheck(TAdminCall& c);
  TRef<TIMPacket> OnGetEmpInDeptPowerid(TAdminCall& c);
  TRef<TIMPacket> OnSetUserPowerID(TAdminCall& c);
  TRef<TIMPacket> Onsetuserpassword(TAdminCall& c);
  // Roles, rights and role limits.
  TRef<TIMPacket> Ongetright(TAdminCall& c);
  TRef<TIMPacket> Ongetrole(TAdminCall& c);
  TRef<TIMPacket> Onsetrole(TAdminCall& c);
  TRef<TIMPacket> Ongetrole_right(TAdminCall& c);
  TRef<TIMPacket> Onsetrole_right(TAdminCall& c);
  TRef<TIMPacket> Ongetemp_role(TAdminCall& c);
  TRef<TIMPacket> Onsetemp_role(TAdminCall& c);
  TRef<TIMPacket> Onsetemp_roleStream(TAdminCall& c);
  TRef<TIMPacket> Ongetrightsbyroleid(TAdminCall& c);
  TRef<TIMPacket> OnGetUsersByRoleIdStream(TAdminCall& c);
  TRef<TIMPacket> OnGetUsersByRoleId(TAdminCall& c);
  TRef<TIMPacket> Ongetroleinfobyright(TAdminCall& c);
  TRef<TIMPacket> OnUpdateRoleUser(TAdminCall& c);
  TRef<TIMPacket> OnRoleRightLimit(TAdminCall& c);
  // Views.
  TRef<TIMPacket> Onviewhandle(TAdminCall& c);
  TRef<TIMPacket> Onviewlist(TAdminCall& c);
  TRef<TIMPacket> Onviewinfo(TAdminCall& c);
  TRef<TIMPacket> OnMuitiDomainEx(TAdminCall& c);
  TRef<TIMPacket> OnGetMuitiDomainEx(TAdminCall& c);
  // Portal entries and message records.
  TRef<TIMPacket> OnSetIntegrageteInfo(TAdminCall& c);
  TRef<TIMPacket> OnGetIntegragePic(TAdminCall& c);
  TRef<TIMPacket> OnGetIntegragePicFile(TAdminCall& c);
  TRef<TIMPacket> OnGetMsnRecrode(TAdminCall& c);
  TRef<TIMPacket> OnGetMsnRecCount(TAdminCall& c);
  // Client trees.
  TRef<TIMPacket> OnGetViewsDetail(TAdminCall& c);
  TRef<TIMPacket> OnGetDeptEmployee(TAdminCall& c);
  // The facade's own.
  TRef<TIMPacket> OnDisposePubFun(TAdminCall& c);
  TRef<TIMPacket> OnPushDataToMap(TAdminCall& c);
  TRef<TIMPacket> OnGetID(TAdminCall& c);
  TRef<TIMPacket> OnSetID(TAdminCall& c);
  TRef<TIMPacket> OnNewPage(TAdminCall& c);
  TRef<TIMPacket> OnSysMsgBroadCast(TAdminCall& c);
  TRef<TIMPacket> OnUnknownCommand(TAdminCall& c);

  TDbProvideCeneterServer& FCentre;

  std::shared_ptr<TOwnerGate<TDataManagerServer>> FGate;
  mutable std::mutex FConnLock;
  std::map<TIMServerPacketIO*, TRef<TIMServerPacketIO>> FConnections;
  bool FStopped = false;  // written by Run/Stop, read by DoAccept under FConnLock
  std::unique_ptr<TSvrCompletionPortEngine> FEngine;
  std::unique_ptr<TWorkerPool> FPool;
  TSvrNetAcceptor FAcceptor;
};
