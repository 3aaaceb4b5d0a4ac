// The network side of TDataManagerServer: accepting, reading and answering.
#include "DataManagerServer.h"
#include "HandlerPool.h"
#include "log/SysLog.h"
#include "packet/IMServerPacketIO.h"

bool TDataManagerServer::Run(const std::string& BindIP, int Port, int HandlerThreads) {
  if (FEngine) return false;
  FStopped = false;
  FEngine = std::make_unique<TSvrCompletionPortEngine>(0);
  FPool = std::make_unique<THandlerPool>(HandlerThreads);
  return FAcceptor.Run(
      BindIP, Port, [this](void*, int S, TNetSocketType, const std::string&) { DoAccept(S); }, "DataManagerServer");
}

void TDataManagerServer::Stop() {
  if (!FEngine || FStopped) return;
  FStopped = true;
  FAcceptor.Stop();
  FPool->Stop();
  std::map<TIMServerPacketIO*, TRef<TIMServerPacketIO>> conns;
  {
    std::lock_guard<std::mutex> g(FConnLock);
    conns.swap(FConnections);
  }
  for (auto& [io, ref] : conns) io->Close();
  conns.clear();
}

size_t TDataManagerServer::ConnectionCount() const {
  std::lock_guard<std::mutex> g(FConnLock);
  return FConnections.size();
}

void TDataManagerServer::DoAccept(int S) {
  if (S < 0) return;
  auto* io = new TIMServerPacketIO(*FEngine, S, "DataManagerServer");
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
  io->OnIMPacket = [this, io](TSvrNetIoHandler*, TIMPacket* Packet) { DoImPacket(io, Packet); };
  io->OnClose = [this, io](TSvrNetIoHandler*) { DoIOClose(io); };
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
  FPool->Post([this, io = std::move(io), packet = std::move(packet)] {
    TRef<TIMPacket> answer = Dispatch(packet.get());
    if (io->isClosing()) return;
    if (answer) io->WritePacket(answer.get());
    try {
      io->ReadPacketCmdAndHeads();
    } catch (const std::exception&) {
      io->Close();
    }
  });
}

void TDataManagerServer::DoIOClose(TIMServerPacketIO* IO) {
  TRef<TIMServerPacketIO> gone;
  std::lock_guard<std::mutex> g(FConnLock);
  auto it = FConnections.find(IO);
  if (it == FConnections.end()) return;
  gone = std::move(it->second);
  FConnections.erase(it);
}
