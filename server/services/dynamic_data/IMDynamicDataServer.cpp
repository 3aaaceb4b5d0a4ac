/*
 * Answers directory, offline-message and provider requests that come either from a client
 * connection or as router packets, for which the sender pointer is null. Both ways meet in Handle,
 * which puts friend-group commands on per-user queues and dispatches the others at once. Handlers
 * ask the provider binding and answer directly, by size or through the cache; several first settle
 * the user id with ScopeHead. A "DbDllHandle" reply returns through DbHandleCallback, which finds
 * the service by its registry handle. Connection events and group tasks pass through FGate, which
 * the destructor shuts first.
 */
#include "dynamic_data/IMDynamicDataServer.h"

#include <fmt/format.h>

#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "base/TextUtils.h"
#include "config/ConfigKey.h"
#include "dynamic_data/CallbackContext.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace DataServerKeys {
inline constexpr TIntKey UseDefaultGrpName{"DataServer", "UseDefaultGrpName", 1, 0, 1};
}

namespace {
// Throws while the constructor's arguments are still being worked out, before any part of the
// service exists; FBinding is a reference and needs a real object.
const TTessaloyBinding& RequireBinding(const TServiceContext& Context) {
  if (!Context.Binding) throw std::runtime_error("the dynamic data service needs the provider library");
  return *Context.Binding;
}

/// The provider's reply procedure of "DbDllHandle".
void DbHandleCallback(const char* ReplyJson, const void* Data, int32_t Size, const char* Context) {
  // The caller is the provider library, so exceptions are logged and end here.
  try {
    TCallbackContext c = TCallbackContext::ParseString(Context);
    // The handle names no live service any more: the reply is dropped.
    if (!c.DataServer) return;
    c.DataServer->DoDbHandleResult(ReplyJson ? ReplyJson : "", Data, Size, c.IO, c.From, c.head);
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TIMDynamicDataServer.DbHandleCallback error ") + e.what());
  }
}

/// A user id in decimal: digits only, not 0, within 32 bits.
bool NamesAUser(const std::string& Text) {
  // Ten characters at most keep stoll within range, and the last line then cuts at INT32_MAX:
  // "2147483647" passes, "2147483648" has ten digits too but fails, and so does "0".
  if (!IsDecimalText(Text) || Text.size() > 10) return false;
  const int64_t id = std::stoll(Text);
  return id > 0 && id <= INT32_MAX;
}

unsigned GroupQueueCount() {
  // The standard lets this return 0 when the number is unknown; two queues are used then.
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 2;
}

}  // namespace

TIMDynamicDataServer::TIMDynamicDataServer(const std::string& RouterHost, int32_t RouterPort,
                                           TSvrCompletionPortEngine* AEventEngine, const TTessaloyBinding& Binding,
                                           std::string Folder, bool UseDefaultGrpName)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {RouterGroups::DynamicDataServerGroup}, "DeviceName_DynamicDataServer",
                         DomainName(kDeviceName), AEventEngine),
      FGate(TOwnerGate<TIMDynamicDataServer>::Create(*this)),
      FBinding(Binding),
      FUseDefaultGrpName(UseDefaultGrpName),
      FGroupFiles(std::move(Folder), 100000) {
  // The queues are all made here, before Run, and their number has to stay fixed afterwards,
  // because PostGroupCommand picks a user's queue by it.
  for (unsigned i = 0; i < GroupQueueCount(); ++i)
    FGroupWorks.push_back(
        std::make_unique<TTaskQueue<TGroupWork, TGroupTask>>([this](TGroupWork, TGroupTask* t) { OnGroupTask(t); }));
  Commands();  // a table's repeated command raises here
  GroupCommands();
}

TIMDynamicDataServer::TIMDynamicDataServer(const TServiceContext& Context)
    : TIMDynamicDataServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine,
                           RequireBinding(Context), Context.Folder, DataServerKeys::UseDefaultGrpName.Read(Context.Config) == 1) {
  // Kept for Start, since the constructor delegated to does not take the port.
  FBindPort = ServiceAddresses::DataPort.Read(Context.Config);
}

// The gate is shut first, to keep connection events and group tasks out while the server, the
// timer and the queues they rely on are taken down. A zero FHandle means there is nothing to
// remove, as the registry's handles start at 1.
TIMDynamicDataServer::~TIMDynamicDataServer() {
  FGate->Shut();
  StopServer();
  FTimer.Stop();
  for (auto& q : FGroupWorks) q->Close();
  FGroupWorks.clear();
  if (FHandle) DataServerRegistry::Remove(FHandle);
}

bool TIMDynamicDataServer::Start() { return Run("0.0.0.0", FBindPort); }

bool TIMDynamicDataServer::Run(const std::string& BindIP, int32_t Port) {
  // Registered before the server runs, so that a request's context can carry a handle that
  // resolves. The callback is a plain function without an object pointer and depends on that
  // handle.
  FHandle = DataServerRegistry::Add(this);
  FBinding.SetDbHandleCallback(&DbHandleCallback);
  return TIMAppServerBaseEx::Run(BindIP, Port, "DynamicDataServer");
}

void TIMDynamicDataServer::AfterRun() {
  FTimer.Start(kTimerInterval, [this] { OnTimer(); });
}

// Sends the employee count to the main servers on each tick, but asks the provider for it only
// when the elapsed time is a multiple of kTotalRefresh. With an interval of 10 and a refresh of
// 60, for example, that would be every sixth tick.
void TIMDynamicDataServer::OnTimer() {
  FTimerElapsed += kTimerInterval;
  if (FTimerElapsed % kTotalRefresh == 0) {
    const int32_t total = FBinding.GetUserTotal();
    // A total of 0 or less does not replace the last known count.
    if (total > 0) FSystemEmployeeTotalCount = total;
  }
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd("SystemEmployeeTotalCountUpdate");
  p->Heads()["count"] = FSystemEmployeeTotalCount.load();
  // Nothing is kept for later while the router link is down; the next tick sends the current count
  // anyway.
  if (RouterDevice() && RouterDevice()->IsReady()) SendGroupPacket(RouterGroups::MainServerGroup, p.get());
}

// The table is built once, on the first call, and shared by all instances. The constructor makes
// that call, so a mistake in the table shows at start-up and not at the first packet.
const TIMDynamicDataServer::TPacketCommands& TIMDynamicDataServer::Commands() {
  using S = TIMDynamicDataServer;
  static const TPacketCommands table({{"GetCompanysAndViews", &S::OnGetCompanysAndViews},
                                      {"GetViewsDetail", &S::OnGetViewsDetail},
                                      {"GetCompanyTree", &S::OnGetCompanyTree},
                                      {"GetDeptEmployee", &S::OnGetDeptEmployee},
                                      {"DbDllHandle", &S::OnDbDllHandle},
                                      {"GetDeptsEmpList", &S::OnGetDeptsEmpList},
                                      {"GetEmployeesDetail", &S::OnGetEmployeesDetail},
                                      {"GetOfflineMsg", &S::OnGetOfflineMsg},
                                      {"ConfirmOfflineMsg", &S::OnConfirmOfflineMsg},
                                      {"OfflineFileBind", &S::OnOfflineFileBind},
                                      {"OfflineFileConfirm", &S::OnOfflineFileConfirm},
                                      {"GetGlobalID", &S::OnGetGlobalID},
                                      {"SystemCacheDataUpdate", &S::OnSystemCacheDataUpdate}});
  return table;
}

// Being listed here decides the route: Handle queues these commands by user instead of running
// them at once. A new command that changes a user's groups belongs in this table, not in Commands.
const TIMDynamicDataServer::TPacketCommands& TIMDynamicDataServer::GroupCommands() {
  using S = TIMDynamicDataServer;
  static const TPacketCommands table({{"GRPUPT", &S::OnGRPUPT},
                                      {"GRPDEL", &S::OnGRPDEL},
                                      {"GrpFrdGet", &S::OnGrpFrdGet},
                                      {"FrdsDtlGet", &S::OnFrdsDtlGet},
                                      {"FrdsSubStates", &S::OnFrdsSubStates},
                                      {"GRPRNM", &S::OnGRPRNM}});
  return table;
}

// --- connections ---------------------------------------------------------------------------

void TIMDynamicDataServer::OnSocketAccept(void*, int S, TNetSocketType, const std::string&) {
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEventEngine, S, "DynamicDataServer", "DynamicDataServer");
  if (!io) return;
  // The callbacks hold a copy of the gate and not this, so an event that comes late meets the gate
  // and not a destroyed service.
  auto gate = FGate;
  io->OnIMPacketOnHeadsCheck = [gate, io](TIMPacket* p) {
    gate->With([&](TIMDynamicDataServer& s) { s.StdIOHeadsCheck(io, p); });
  };
  io->OnIMPacket = gate->Bind([](TIMDynamicDataServer& s, TSvrNetIoHandler* sender, TIMPacket* p) { s.OnIMPacket(sender, p); });
  io->OnClose = gate->Bind([](TIMDynamicDataServer& s, TSvrNetIoHandler* sender) { s.RemoveConnection(sender->Guid()); });
  AddConnection(io);
  // Reading starts last, because a packet may arrive as soon as it does, and the callbacks and the
  // connection list have to be ready by then.
  io->ReadPacketCmdAndHeads();
}

void TIMDynamicDataServer::DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {
  StdIOTicketCheckResult(Session, Result, UserId, From);
}

// Takes one packet at a time from a connection: the next read is asked for after Handle returns. A
// group command is only queued by then, so a later packet may be handled before it.
void TIMDynamicDataServer::OnIMPacket(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  Handle(Sender, Packet);
  if (!Sender->IsClosed()) static_cast<TIMServerPacketIO*>(Sender)->ReadPacketCmdAndHeads();
}

void TIMDynamicDataServer::DoRouterPacket(TIMPacket* packet) {
  TIMAppServerBaseEx::DoRouterPacket(packet);
  // The ticket result is left to the base class, which has just seen the packet; the other
  // commands go on to Handle without a sender.
  if (packet->Cmd() == "TicketValidateResult") return;
  Handle(nullptr, packet);
}

void TIMDynamicDataServer::Handle(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  try {
    // Inflated before the dispatch, so that the handlers and the group queues see plain content. A
    // packet that fails here is dropped without a reply.
    if (JsonText(Packet->Heads(), kHeadContentEncoding) == "ZIP" && !Packet->CompressCheckWhenRead(kValidatedMaxContentLength)) {
      SysLog().LogByTime(fmt::format("TIMDynamicDataServer: {} content does not inflate; dropped", Packet->Cmd()));
      return;
    }
    if (GroupCommands().Has(Packet->Cmd()))
      PostGroupCommand(Sender, Packet);
    else
      Commands().Dispatch(*this, Packet->Cmd(), Sender, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDynamicDataServer: {} error {}", Packet->Cmd(), e.what()));
  }
}

// Tells who is asking. A connection gives its validated user id, or "-1" when it has none; a
// router packet gives its sender when that is a decimal id. Empty text is left for other router
// senders, and ScopeHead takes it as leave to name any user, so a connection must not yield it.
std::string TIMDynamicDataServer::CallerUser(TSvrNetIoHandler* Sender, TIMPacket* Packet) const {
  if (Sender) {
    const int32_t id = ValidatedUserId(Sender);
    return id >= 0 ? std::to_string(id) : std::string("-1");
  }
  return IsDecimalText(Packet->From()) ? Packet->From() : std::string();
}

// Puts the caller's id in the named head and keeps the head's type. For caller 42, a "UserID" of
// "7" becomes the text "42", while the number 7 or a missing head becomes the number 42.
void TIMDynamicDataServer::ScopeHead(TSvrNetIoHandler* Sender, TIMPacket* Packet, const char* Name) const {
  const std::string caller = CallerUser(Sender, Packet);
  if (caller.empty()) return;  // a service asks for whom it names
  TJson& h = Packet->Heads();
  if (h.contains(Name) && h[Name].is_string())
    h[Name] = caller;
  else
    h[Name] = std::stoll(caller);
}

// --- answers -------------------------------------------------------------------------------

TRef<TIMPacket> TIMDynamicDataServer::NewResponse(TIMPacket* Request, int32_t ResponseNo) const {
  auto r = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  r->SetCmd("Response");
  r->Heads()["ResponseNo"] = ResponseNo;
  CopyRequestSession(Request->Heads(), r->Heads());
  // A transaction request gets a response with the same TransactionID, by which the asker can
  // match the two; other packets get a plain "Response" with the session heads only.
  if (Request->TransatcionType() == TNetTransactionType::taRequest) {
    r->SetTransatcionType(TNetTransactionType::taResponse);
    r->SetTransactionID(Request->TransactionID());
  }
  return r;
}

// Sends the response back the way the request came: on the connection, or through the router to
// the request's sender.
void TIMDynamicDataServer::Answer(TSvrNetIoHandler* Sender, TIMPacket* Request, TIMPacket* Response) {
  if (Sender)
    static_cast<TIMServerPacketIO*>(Sender)->WritePacket(Response);
  else
    SendPacket(Request->From(), Response);
}

// Missing text means the query failed and gives 500, while empty text is a 200 without content.
// Content is deflated above 1024 bytes: 1024 goes out plain, 1025 deflated and marked as ZIP in
// the heads.
void TIMDynamicDataServer::AnswerBySize(TSvrNetIoHandler* Sender, TIMPacket* Request, const std::optional<std::string>& Text) {
  if (!Text) {
    Answer(Sender, Request, NewResponse(Request, 500).get());
    return;
  }
  auto r = NewResponse(Request, 200);
  if (Text->size() > 1024) {
    r->Content()->Write(DeflateFast(*Text));
    SetContentEncodingZip(r->Heads());
  } else if (!Text->empty()) {
    r->Content()->Write(*Text);
  }
  Answer(Sender, Request, r.get());
}

void TIMDynamicDataServer::AnswerCached(TSvrNetIoHandler* Sender, TIMPacket* Request, const TCacheBufferPtr& Buffer,
                                        bool WithMd5Check) {
  // CachedQuery passes a null buffer when its query failed, and that becomes a 500.
  if (!Buffer) {
    Answer(Sender, Request, NewResponse(Request, 500).get());
    return;
  }
  // Checked before any content is written, so an asker with a current copy gets a bare 304.
  if (WithMd5Check && JsonText(Request->Heads(), "CttMd5") == Buffer->Md5) {
    Answer(Sender, Request, NewResponse(Request, 304).get());
    return;
  }
  auto r = NewResponse(Request, 200);
  if (!Buffer->Bytes.empty()) r->Content()->Write(Buffer->Bytes);
  // The buffer already holds the bytes as they are to be sent, so a cached answer is not
  // compressed again; the head only has to say which form it is.
  if (Buffer->Compressed) SetContentEncodingZip(r->Heads());
  Answer(Sender, Request, r.get());
}

// With UseCache false only the lookup is skipped: the result is still stored, which is how a
// refresh replaces an old entry. A failed query is not stored, so the next request asks the
// provider again. Requests that miss at the same time each run their own query.
void TIMDynamicDataServer::CachedQuery(TSvrNetIoHandler* Sender, TIMPacket* Request, const std::string& Key, bool UseCache,
                                       bool WithMd5Check, const std::function<std::optional<std::string>()>& Query) {
  TCacheBufferPtr b = UseCache ? FCache.Get(Key) : nullptr;
  if (!b) {
    const std::optional<std::string> text = Query();
    if (text) {
      b = NewCacheBuffer(*text);
      FCache.Put(Key, b);
    }
  }
  AnswerCached(Sender, Request, b, WithMd5Check);
}

// --- commands ------------------------------------------------------------------------------

void TIMDynamicDataServer::OnGetCompanysAndViews(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  // Has to come before the id is read, since that id makes both the cache key and the query.
  ScopeHead(Sender, Packet, "UserID");
  const int32_t user = JsonToInt(Packet->Heads().value("UserID", TJson()));
  CachedQuery(Sender, Packet, CompanyAndViewsCacheKey(user), true, true, [&] { return FBinding.GetCompanysAndViews(user); });
}

void TIMDynamicDataServer::OnGetViewsDetail(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const int32_t view = JsonToInt(Packet->Heads().value("ViewID", TJson()));
  // Without the MD5 check a "CttMd5" head is ignored here, and the full answer is sent.
  CachedQuery(Sender, Packet, ViewDetailCacheKey(view), true, false, [&] { return FBinding.GetViewsDetail(view); });
}

void TIMDynamicDataServer::OnGetCompanyTree(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const int32_t company = JsonToInt(h.value("CompanyID", TJson())), view = JsonToInt(h.value("ViewID", TJson()));
  // The key has to carry each value the query depends on, here company and view, or one tree would
  // be served for another. OnGetDeptEmployee adds the department for the same reason.
  CachedQuery(Sender, Packet, CompanyTreeCacheKey(company, view), true, false,
              [&] { return FBinding.GetCompanyTree(company, view); });
}

void TIMDynamicDataServer::OnGetDeptEmployee(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const int32_t company = JsonToInt(h.value("CompanyID", TJson())), view = JsonToInt(h.value("ViewID", TJson()));
  const std::string dept = JsonText(h, "DeptID");
  CachedQuery(Sender, Packet, DeptEmployeeCacheKey(dept, company, view), true, false,
              [&] { return FBinding.GetDeptEmployee(dept, company, view); });
}

void TIMDynamicDataServer::OnDbDllHandle(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  // For these request types "userid" is set to the caller's id before the provider sees the heads;
  // other types pass their heads on unchanged.
  static const std::unordered_set<std::string> kUserScoped{"SetUserInfo", "GetSetAddressBook", "GetMsnNumber",
                                                           "AddCodeAndSerialNumber"};
  const std::string type = JsonText(Packet->Heads(), "requesttype");
  // An address book named by no user id ("", "0", not a decimal number) gets nothing at all,
  // not even a reply, before the caller's own id could take its place.
  if (type == "GetSetAddressBook" && !NamesAUser(JsonText(Packet->Heads(), "userid"))) return;
  if (kUserScoped.count(type)) ScopeHead(Sender, Packet, "userid");
  // The reply comes back through a callback that gets only text, so the context carries what the
  // way back needs: the service handle, the request's heads, and either the connection's GUID or
  // the router sender.
  TCallbackContext c;
  c.Handle = FHandle;
  c.head = Packet->Heads();
  if (Sender)
    c.IO = Sender->Guid();
  else
    c.From = Packet->From();
  TSharedMemory* content = Packet->Content();
  FBinding.dbhandle(JsonToAscii(Packet->Heads()), content->Memory(), static_cast<int32_t>(content->Size()), c.ToString().c_str());
}

// Second half of "DbDllHandle", called from DbHandleCallback with the context's parts. The
// provider's JSON becomes the heads of the response, or empty heads when it is no object.
void TIMDynamicDataServer::DoDbHandleResult(const std::string& ReplyJson, const void* Data, int32_t Size, const std::string& IO,
                                            const std::string& From, const TJson& Head) {
  auto r = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  r->SetCmd("Response");
  TJson heads = ParseJson(ReplyJson);
  r->SetHeads(heads.is_object() ? std::move(heads) : NewJsonObject());
  // Copied after SetHeads, which would otherwise replace the session heads.
  if (Head.is_object()) CopyRequestSession(Head, r->Heads());
  // Deflates from 1024 bytes on, that size included, while AnswerBySize still sends 1024 bytes
  // plain.
  if (Data && Size >= 1024) {
    r->Content()->Write(DeflateFast(std::string_view(static_cast<const char*>(Data), Size)));
    SetContentEncodingZip(r->Heads());
  } else if (Data && Size > 0) {
    r->Content()->Write(Data, Size);
  }
  if (!IO.empty()) {
    // The connection is looked up again by its GUID because the client may have left meanwhile;
    // the reply is then dropped.
    TRef<TSvrNetIoHandler> io = UseConnection(IO);
    if (io && !io->IsClosed()) static_cast<TIMServerPacketIO*>(io.get())->WritePacket(r.get());
  } else if (!From.empty()) {
    SendPacket(From, r.get());
  }
}

void TIMDynamicDataServer::OnGetDeptsEmpList(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  // Without "depts" the request ends unanswered, as one without "bodys" does in
  // OnGetEmployeesDetail.
  if (!h.contains("depts")) return;
  AnswerBySize(Sender, Packet, FBinding.GetEmployeesByDeptEID(JsonToAscii(h["depts"])));
}

void TIMDynamicDataServer::OnGetEmployeesDetail(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  if (!h.contains("bodys")) return;
  AnswerBySize(Sender, Packet, FBinding.GetFriendsDetail(JsonToAscii(h["bodys"])));
}

void TIMDynamicDataServer::OnGetOfflineMsg(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  ScopeHead(Sender, Packet, "uid");
  TJson in = NewJsonObject();
  // The head is called "uid" but the provider's key is "userid"; it is read after ScopeHead, so it
  // holds the settled id.
  in["userid"] = Packet->Heads().value("uid", TJson());
  AnswerBySize(Sender, Packet, FBinding.OfflineMessagePickUp(JsonToAscii(in)));
}

void TIMDynamicDataServer::OnConfirmOfflineMsg(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  ScopeHead(Sender, Packet, "uid");
  TJson ids = ParseJson(Packet->Content()->View());
  // A null parse result ends here and nothing is confirmed. The asker gets no reply in either
  // case.
  if (ids.is_null()) return;
  TJson in = NewJsonObject();
  in["userid"] = Packet->Heads().value("uid", TJson());
  in["msgid"] = std::move(ids);
  FBinding.OfflineMessageConfirm(JsonToAscii(in));
}

void TIMDynamicDataServer::OnOfflineFileBind(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  TJson in = NewJsonObject();
  in["fileid"] = h.value("fid", TJson());
  in["userid"] = h.value("userid", TJson());
  FBinding.OfflineFileStoreRelation(JsonToAscii(in));
  // Only a router packet sent as a transaction request is answered, and only after the provider
  // has been given the relation.
  if (Sender || Packet->TransatcionType() != TNetTransactionType::taRequest) return;
  auto r = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  r->SetCmd("OfflineFileBindRsp");
  r->SetTransatcionType(TNetTransactionType::taResponse);
  r->SetTransactionID(Packet->TransactionID());
  SendPacket(Packet->From(), r.get());
}

void TIMDynamicDataServer::OnOfflineFileConfirm(TSvrNetIoHandler*, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  TJson in = NewJsonObject();
  in["userid"] = h.value("userid", TJson());
  // The "files" head goes in whole under the provider's key "fileid".
  in["fileid"] = h.value("files", TJson());
  FBinding.OfflineFileConfirm(JsonToAscii(in));
}

void TIMDynamicDataServer::OnGetGlobalID(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  if (Sender) return;  // services only
  auto r = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  r->SetCmd("GlobalIDRsp");
  CopyRequestSession(Packet->Heads(), r->Heads());
  // Each request asks the provider anew; an ID must not come from the cache.
  r->Heads()["GlobalID"] = FBinding.GetGlobalID(JsonToInt(Packet->Heads().value("IDType", TJson())));
  SendPacket(Packet->From(), r.get());
}

void TIMDynamicDataServer::OnSystemCacheDataUpdate(TSvrNetIoHandler*, TIMPacket*) { ClearCache(); }

// Both layers are dropped: clearing FCache alone would let it fill again from the provider's own
// user cache.
void TIMDynamicDataServer::ClearCache() {
  FCache.Clear();
  FBinding.RefreshUserCache();
}
