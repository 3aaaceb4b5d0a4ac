// The network side of TDataManagerServer: accepting, reading and answering.
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "DataManagerServer.h"
#include "log/SysLog.h"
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
  FStopped = true;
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
  TIMServerPacketIO* io = nullptr;
  try {
    io = new TIMServerPacketIO(*FEngine, S, "DataManagerServer");
  } catch (const std::exception& e) {
    ::close(S);
    SysLog().LogByTime(std::string("[DataManagerServer] accept failed: ") + e.what());
    return;
  }
  // The content bound is checked on the heads; this one bounds the inflated content.
  io->SetDefaultMaxContentLength(kMaxInflatedLength);
  io->OnIMPacketCommandCheck = [](const std::string&, int32_t, int32_t&, bool& Pass) { Pass = true; };
  io->OnIMPacketOnHeadsCheck = [io](TIMPacket* Packet) {
    if (Packet->Contentlength() > kMaxContentLength) {
      SysLog().LogByTime("[DataManagerServer] " + io->RemoteHost() + ":" + std::to_string(io->RemotePort()) +
                         " content too long: " + std::to_string(Packet->Contentlength()));
      io->Close();
      return;
    }
    io->ReadPacketContent();
  };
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

void TDataManagerServer::DoImPacket(TIMServerPacketIO* IO, TIMPacket* Packet) {
  auto io = TRef<TIMServerPacketIO>::Share(IO);
  auto packet = TRef<TIMPacket>::Share(Packet);
  // One request of a connection at a time: the next is read once this one is answered.
  const bool queued = FPool->Post([this, io, packet = std::move(packet)] {
    TRef<TIMPacket> answer = Dispatch(packet.get());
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
