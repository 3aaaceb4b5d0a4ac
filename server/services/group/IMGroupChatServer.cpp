/*
 * Serves chat groups from one work queue. Packets from direct clients and from the router become
 * tasks, and a command table picks the handler for each on the queue worker. Loading the groups is
 * the first thing posted, so requests that follow it find them in memory. An answer goes back over
 * the task's connection or, when it has none, through the router to the packet's sender. On disk
 * there is one file per group and an index file that lists the ids.
 */
#include "group/IMGroupChatServer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "packet/ZipContent.h"
#include "records/NetParser.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"

namespace {
constexpr const char* kContext = "GroupChatServer";
}  // namespace

TIMGroupChatServer::TIMGroupChatServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                                       const std::string& Folder, const TTessaloyBinding* Binding)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {RouterGroups::GroupChatServerGroup}, kContext,
                         DomainName(RouterNames::SystemGroupChatServer), AEventEngine),
      FFolder(Folder + "data/groups/"),
      FBinding(Binding),
      FWriter([](const std::string& FileName, std::string_view Bytes) { return WriteWholeFile(FileName, Bytes); }) {
  Commands();  // a repeated command raises here
  // The queue is made after the folder and the writer are set, because its worker may start
  // LoadGroups as soon as it is posted below.
  FWorkQueue = std::make_unique<TTaskQueue<TGroupChatMsg, TGroupChatTask>>(
      [this](TGroupChatMsg m, TGroupChatTask* t) { OnWorkQueueEvent(m, t); });
  FWorkQueue->Post(TGroupChatMsg::LoadGroups);
}

const TIMGroupChatServer::TPacketCommands& TIMGroupChatServer::Commands() {
  using S = TIMGroupChatServer;
  // Built once, on the first call. Two names, "GroupChatMessage" and "CmdGroupPicReadyNity", share
  // one handler, and a name not listed goes to OnUnknownCommand.
  static const TPacketCommands table({{"GroupCreate", &S::OnGroupCreate},
                                      {"GroupAddMember", &S::OnGroupAddMember},
                                      {"GroupRmvMember", &S::OnGroupRmvMember},
                                      {"GroupAddManager", &S::OnGroupAddManager},
                                      {"GroupRemoveManager", &S::OnGroupRemoveManager},
                                      {"GroupRemove", &S::OnGroupRemove},
                                      {"GroupInfoChange", &S::OnGroupInfoChange},
                                      {"GroupChatMessage", &S::OnGroupChatMessage},
                                      {"CmdGroupPicReadyNity", &S::OnGroupChatMessage},
                                      {"GroupApplyNty", &S::OnGroupApplyNty},
                                      {"GetGroupInfo", &S::OnGetGroupInfo},
                                      {"GetGrpMembers", &S::OnGetGrpMembers},
                                      {"UserGrpSearch", &S::OnUserGrpSearch}},
                                     &S::OnUnknownCommand);
  return table;
}

TIMGroupChatServer::TIMGroupChatServer(const TServiceContext& Context)
    : TIMGroupChatServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, Context.Folder,
                         Context.Binding) {
  FBindIP = ServiceAddresses::GroupChatIP.Read(Context.Config);
  FBindPort = ServiceAddresses::GroupChatPort.Read(Context.Config);
}

// The order matters: the shut gate keeps connection callbacks from posting to a queue that is
// going away, and the queue is destroyed while the group maps its tasks use still exist. FGate is
// nil when Start was not called.
TIMGroupChatServer::~TIMGroupChatServer() {
  if (FGate) FGate->Shut();
  StopServer();
  FWorkQueue.reset();
}

bool TIMGroupChatServer::Start() {
  // OnSocketAccept binds its callbacks through FGate, so the gate must exist before Run opens the
  // listener.
  FGate = TOwnerGate<TIMGroupChatServer>::Create(*this);
  return Run(FBindIP, FBindPort, kContext);
}

std::string TIMGroupChatServer::GroupFileName(const std::string& ID) const {
  // An id that JoinPlainName refuses gives an empty string, which LoadGroups and SaveGroup both
  // take as "no file". Id "17" gives "17.txt" in FFolder.
  return JoinPlainName(FFolder, ID + ".txt").value_or(std::string());
}

std::string TIMGroupChatServer::GroupIndexFileName() const { return FFolder + "groups.txt"; }

const TIMGroup* TIMGroupChatServer::FindGroup(const std::string& ID) const {
  auto it = FGroupsHash.find(ID);
  return it == FGroupsHash.end() ? nullptr : it->second;
}

// ---- connections ----

void TIMGroupChatServer::OnSocketAccept(void*, int S, TNetSocketType, const std::string& Context) {
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEventEngine, S, Context, kContext);
  if (!io) return;
  io->SetTimeout(kTicketCheckTimeOut);
  AddConnection(io);
  io->OnClose = FGate->Bind([](TIMGroupChatServer& g, TSvrNetIoHandler* s) { g.RemoveConnection(s->Guid()); });
  io->OnIMPacketOnHeadsCheck = FGate->Bind([io](TIMGroupChatServer& g, TIMPacket* p) { g.OnHeadsCheck(io, p); });
  io->OnIMPacket = FGate->Bind([](TIMGroupChatServer& g, TSvrNetIoHandler* s, TIMPacket* p) {
    // The task holds its own references to the packet and the connection, so the next read may
    // start below while this request still waits in the queue.
    g.Post(p, s);
    auto* sio = static_cast<TIMServerPacketIO*>(s);
    if (!sio->isClosing()) sio->ReadPacketCmdAndHeads();
  });
  // The first read is asked for last, when all callbacks are set; otherwise a packet could arrive
  // with no handler.
  io->ReadPacketCmdAndHeads();
}

void TIMGroupChatServer::OnHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet) {
  // Before validation only the heads are used: they go to the ticket check and the content is not
  // asked for.
  if (!IO->IsValidated()) {
    StdIOTicketCheck(Packet);
    return;
  }
  IO->ReadPacketContent();
}

void TIMGroupChatServer::DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {
  StdIOTicketCheckResult(Session, Result, UserId, From);
}

void TIMGroupChatServer::DoRouterPacket(TIMPacket* packet) {
  TIMAppServerBaseEx::DoRouterPacket(packet);
  // The ticket result is no group command and would end in OnUnknownCommand. A nil connection
  // marks the task as the router's, which makes Deliver answer to the packet's From.
  if (packet->Cmd() != "TicketValidateResult") Post(packet, nullptr);
}

void TIMGroupChatServer::Post(TIMPacket* Packet, TSvrNetIoHandler* IO) {
  auto t = std::make_unique<TGroupChatTask>();
  t->Packet = TRef<TIMPacket>::Share(Packet);
  t->IO = TRef<TSvrNetIoHandler>::Share(IO);
  FWorkQueue->Post(TGroupChatMsg::Packet, std::move(t));
}

void TIMGroupChatServer::OnWorkQueueEvent(TGroupChatMsg Msg, TGroupChatTask* Task) {
  try {
    // LoadGroups is posted without a task, so Task must not be touched before this return.
    if (Msg == TGroupChatMsg::LoadGroups) {
      LoadGroups();
      return;
    }
    TIMPacket* p = Task->Packet.get();
    // Inflated content is bound by kMaxContent (0x80000, or 524288 bytes). A request that fails
    // here is logged and gets no answer.
    if (p->HasContent() && !p->CompressCheckWhenRead(kMaxContent)) {
      SysLog().LogByTime(fmt::format("[{}] a request's content cannot be inflated; ignored", kContext));
      return;
    }
    Commands().Dispatch(*this, p->Cmd(), *Task);
  } catch (const std::exception& e) {
    // An exception ends just the request that raised it; the worker goes on with the next task.
    SysLog().LogByTime(fmt::format("[{}] OnWorkQueueEvent Error: {}", kContext, e.what()));
  }
}

// ---- files ----

void TIMGroupChatServer::LoadGroups() {
  std::error_code ec;
  std::filesystem::create_directories(FFolder, ec);
  const auto index = LoadFileBytes(GroupIndexFileName());
  // With no index file, as on a first start, the service begins with no groups.
  if (!index) return;
  FGrouplist = DelimitedToStringList("\n", *index);
  // SaveIndex ends each id with "\r\n" but the split is at "\n", so the '\r' is cut off here and
  // empty entries at the end are dropped. "7\r\n9\r\n" gives "7" and "9".
  for (auto& line : FGrouplist)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  while (!FGrouplist.empty() && FGrouplist.back().empty()) FGrouplist.pop_back();
  for (const auto& id : FGrouplist) {
    const std::string file = GroupFileName(id);
    // A repeated id is loaded once. An id skipped here or by a failed load stays in FGrouplist, so
    // the next SaveIndex still writes it.
    if (file.empty() || FGroupsHash.count(id)) continue;
    auto g = std::make_unique<TIMGroup>();
    if (!g->LoadFromFile(id, file)) continue;
    ++FOwnedGroups[g->FGroupOwner];
    // FGroups owns the group and the hash holds a plain pointer to it. Moving the unique_ptr does
    // not move the group, so the pointer stays good; whoever removes a group must take it out of
    // both.
    FGroupsHash[id] = g.get();
    FGroups.push_back(std::move(g));
  }
  SysLog().LogByTime(fmt::format("[{}] {} groups loaded", kContext, FGroups.size()));
}

bool TIMGroupChatServer::SaveGroup(const TIMGroup& Group) {
  // A temporary group is not written to disk. The caller gets the same false as for a failed save,
  // but nothing is logged.
  if (Group.FIsTemporary) return false;
  const std::string file = GroupFileName(Group.FGroupID);
  std::error_code ec;
  std::filesystem::create_directories(FFolder, ec);
  const bool ok = !file.empty() && Group.SaveToFile(file, FWriter);
  if (!ok) SysLog().LogByTime(fmt::format("[{}] saving group {} failed; the previous file stays", kContext, Group.FGroupID));
  return ok;
}

bool TIMGroupChatServer::SaveIndex() {
  std::string text;
  // The whole index is written anew on each save, in the order of FGrouplist.
  for (const auto& id : FGrouplist) text += id + "\r\n";
  std::error_code ec;
  std::filesystem::create_directories(FFolder, ec);
  const bool ok = FWriter(GroupIndexFileName(), text);
  if (!ok) SysLog().LogByTime(fmt::format("[{}] saving the group index failed; the previous file stays", kContext));
  return ok;
}

// ---- answers ----

namespace {
// Gives the answer what the requester needs to match it: the session head if the request had one
// and, for a transaction request, the same transaction id with the type turned to response.
void CopyRequestHeads(TIMPacket* Request, TIMPacket* Answer) {
  const TJson* h = Request->HeadsObject();
  if (h && h->contains(kHeadRequestSession)) Answer->Heads()[kHeadRequestSession] = (*h)[kHeadRequestSession];
  if (Request->TransatcionType() == TNetTransactionType::taRequest) {
    Answer->SetTransactionID(Request->TransactionID());
    Answer->SetTransatcionType(TNetTransactionType::taResponse);
  }
}

void ZipContentAbove(TIMPacket* Answer, int64_t Limit, bool Inclusive) {
  if (!Answer->HasContent()) return;
  const int64_t n = Answer->GetContentSize();
  // With a limit of 1024, content of 1024 bytes stays plain for SendResponse and is zipped for
  // SendPreparedResponse, which passes Inclusive; 1025 bytes are zipped for both.
  if (n > Limit || (Inclusive && n == Limit)) {
    const std::string zipped = ZipBytes(Answer->Content()->View());
    Answer->SetContent(NewSharedMemory(zipped));
    Answer->Heads()["Content-Encoding"] = "ZIP";
  }
}
}  // namespace

void TIMGroupChatServer::Deliver(const TGroupChatTask& Task, TIMPacket* Answer) {
  if (Task.IO) {
    static_cast<TIMServerPacketIO*>(Task.IO.get())->WritePacket(Answer);
    return;
  }
  // A task with neither a connection nor a sender gets no answer.
  if (!Task.Packet->From().empty()) SendPacket(Task.Packet->From(), Answer);
}

void TIMGroupChatServer::SendResponse(const TGroupChatTask& Task, TIMPacket* Answer, int32_t Value) {
  TIMPacket* request = Task.Packet.get();
  Answer->SetCmd("Response");
  CopyRequestHeads(request, Answer);
  // A Value of -1 means success and becomes 200 or 304; another value goes out unchanged as
  // ResponseNo.
  if (Value == -1) {
    Answer->Heads()["ResponseNo"] = 200;
    const TJson* h = request->HeadsObject();
    const std::string md5 = h ? JsonText(*h, "CttMd5") : std::string();
    // The digest is taken before ZipContentAbove runs, so the requester's "CttMd5" is compared
    // with the content as the handler made it. On a match the answer is 304 without content, and
    // there is nothing left to zip.
    if (Answer->HasContent() && !md5.empty() && MD5Stream(*Answer->Content()) == md5) {
      Answer->Heads()["ResponseNo"] = 304;
      Answer->ResetContent();
    }
  } else {
    Answer->Heads()["ResponseNo"] = Value;
  }
  ZipContentAbove(Answer, kZipAbove, false);
  Deliver(Task, Answer);
}

void TIMGroupChatServer::SendPreparedResponse(const TGroupChatTask& Task, TIMPacket* Answer) {
  // Unlike SendResponse, this leaves the command and ResponseNo as the caller set them.
  CopyRequestHeads(Task.Packet.get(), Answer);
  ZipContentAbove(Answer, kZipAbove, true);
  Deliver(Task, Answer);
}

void TIMGroupChatServer::Notify(const TStringList& Members, const std::string& Cmd, const TJson& Heads) {
  if (Members.empty()) return;
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Cmd);
  p->SetHeads(Heads);
  SendPacket(Members, p.get());
}

void TIMGroupChatServer::SendReliable(const TStringList& Receivers, TIMPacket* Request, const std::string& Sender,
                                      const std::string& MsgId) {
  std::string receivers;
  for (const auto& r : Receivers) receivers += r + "\r\n";
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  p->SetCmd("MsgSvrSend");
  p->Heads()["_MSGSND"] = Sender;
  p->Heads()["_MSGID"] = MsgId;
  TSharedMemory& c = *p->Content();
  // The receivers come first, one per line ("a\r\nb\r\n" for a and b), then the whole request as
  // text. Compression must follow both writes, since it covers the content as it then stands.
  WriteStreamString(c, receivers);
  WriteStreamString(c, Request->PacketToString());
  p->CompressContent(kMsgZipFrom);
  SendPacket(DomainName(RouterNames::SystemMessageServer), p.get());
}
