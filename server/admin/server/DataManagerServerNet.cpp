// The network side of TDataManagerServer: accepting, reading and answering.
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "DataManagerServer.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SocketGate.h"
#include "packet/IMServerPacketIO.h"

bool TDataManagerServer::Run(const std::string& BindIP, int Port, int HandlerThreads) {
  if (FEngine) return false;
  FStopped = false;
  FEngine = std::make_unique<TSvrCompletionPortEngine>(0);
  FPool = std::make_unique<TWorkerPool>("DataManagerServer handlers", static_cast<unsigned>(std::max(HandlerThreads, 1)),
                                        kMaxPendingRequests, TWorkerPool::TStopMode::Drop);
  return FAcceptor.Run(BindIP, Port, GateSocket(FGate, [](TDataManagerServer& s, int S, const std::string&) { s.DoAccept(S); }),
                       "DataManagerServer");
}

void TDataManagerServer::Stop() {
  if (!FEngine || FStopped) return;
  {
    // DoAccept reads it under this lock on the acceptor's thread.
    std::lock_guard<std::mutex> g(FConnLock);
    FStopped = true;
  }
  FAcceptor.Stop();
  FPool->Stop();  // no handler runs after this; the waiting requests are dropped
  std::map<TIMServerPacketIO*, TRef<TIMServerPacketIO>> conns;
  {
    std::lock_guard<std::mutex> g(FConnLock);
    conns.swap(FConnections);
  }
  for (auto& [io, ref] : conns) io->Close();
  conns.clear();
  // The close events just posted (and any before them) run now, while what they touch lives.
  FEngine->Drain();
  FGate->Shut();
  FEngine->Close();
}

size_t TDataManagerServer::ConnectionCount() const {
  std::lock_guard<std::mutex> g(FConnLock);
  return FConnections.size();
}

void TDataManagerServer::DoAccept(int S) {
  if (S < 0) return;
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEngine, S, "DataManagerServer", "DataManagerServer");
  if (!io) return;
  // Content is inflated by the handler threads, within the bound its heads were given.
  io->SetInflateOnRead(false);
  io->SetDeadlines({.PacketMs = MaxPacketTime});
  io->OnIMPacketCommandCheck = [](const std::string& Cmd, int32_t, int32_t& MaxHeadsLength, bool& Pass) {
    // A view travels in one head: a view of thousands of nodes outgrows the default line.
    if (Cmd == "viewhandle" || Cmd == "MuitiDomainEx") MaxHeadsLength = kMaxViewHeadsLength;
    Pass = true;
  };
  io->OnIMPacketOnHeadsCheck = FGate->Bind([io](TDataManagerServer& s, TIMPacket* Packet) { s.DoHeadsCheck(io, Packet); });
  io->OnIMPacket = FGate->Bind([](TDataManagerServer& s, TSvrNetIoHandler* IO, TIMPacket* Packet) {
    s.DoImPacket(static_cast<TIMServerPacketIO*>(IO), Packet);
  });
  io->OnClose =
      FGate->Bind([](TDataManagerServer& s, TSvrNetIoHandler* IO) { s.DoIOClose(static_cast<TIMServerPacketIO*>(IO)); });
  {
    std::lock_guard<std::mutex> g(FConnLock);
    if (FStopped) {
      io->Close();  // the open reference goes with the close
      return;
    }
    FConnections[io] = TRef<TIMServerPacketIO>::Share(io);
  }
  io->ReadPacketCmdAndHeads();
}

void TDataManagerServer::DoHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet) {
  // Only a logged-in manager may send (and have inflated) more than a client before login.
  const bool trusted = Packet->Cmd() != "LogIn" && Packet->HeadsObject() &&
                       FCentre.Sessions().Find(JsonText(*Packet->HeadsObject(), "Token")).has_value();
  const int32_t bound = trusted ? kMaxContentLength : kMaxContentBeforeLogin;
  if (Packet->Contentlength() > bound) {
    SysLog().LogByTime("[DataManagerServer] " + IO->RemoteHost() + ":" + std::to_string(IO->RemotePort()) + " content too long" +
                       (trusted ? "" : " without a valid token") + ": " + std::to_string(Packet->Contentlength()) + " > " +
                       std::to_string(bound));
    IO->Close();
    return;
  }
  IO->SetDefaultMaxContentLength(bound);
  IO->ReadPacketContent();
}

void TDataManagerServer::DoImPacket(TIMServerPacketIO* IO, TIMPacket* Packet) {
  auto io = TRef<TIMServerPacketIO>::Share(IO);
  auto packet = TRef<TIMPacket>::Share(Packet);
  // One request of a connection at a time: the next is read once this one is answered, so
  // the connection's content bound is still the one this request's heads were given.
  const bool queued = FPool->Post([this, io, packet = std::move(packet)] {
    bool broken = false;
    TRef<TIMPacket> answer = Dispatch(packet.get(), io->DefaultMaxContentLength(), &broken);
    if (broken) {
      io->Close();
      return;
    }
    if (io->isClosing()) return;
    if (answer) io->WritePacket(answer.get());
    try {
      io->ReadPacketCmdAndHeads();
    } catch (const std::exception&) {
      io->Close();
    }
  });
  if (!queued) io->Close();
}

void TDataManagerServer::DoIOClose(TIMServerPacketIO* IO) {
  TRef<TIMServerPacketIO> gone;
  std::lock_guard<std::mutex> g(FConnLock);
  auto it = FConnections.find(IO);
  if (it == FConnections.end()) return;
  gone = std::move(it->second);
  FConnections.erase(it);
}
