// files_bench: loopback figures of the file, update and relay services beside the raw system
// calls they stand on. Prints "name: value unit" lines. --smoke: small sizes, one round (CI);
// --rounds R: FileLoad rounds against raw sendfile (default 5).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RouterRig.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "file/FilePaths.h"
#include "file/IMFileServer.h"
#include "packet/IMPacket.h"
#include "relay/IMRelayServer.h"
#include "udt/NetUDTHeads.h"
#include "update/ImUpdateServer.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
void Print(const std::string& name, double v, const char* unit) { std::printf("%s: %.1f %s\n", name.c_str(), v, unit); }

// The promulgator names the test device in Run that answers the ticket check. It accepts any id
// and password, so their values here do not matter.
const TJson kTicket = {{"Ticket_Promulgator", "{MAIN-B}"}, {"Ticket_ID", "x"}, {"Ticket_Psw", "y"}, {"Ticket_SN", 1}};

/// Sends "FileLoad" of Name on the raw socket Fd and reads its answer, throwing the content
/// away as plain reads do; the content's length, or -1.
int64_t LoadAndDrain(int Fd, const std::string& Name) {
  if (!SendAll(Fd, TextPacketBytes("FileLoad", TJson{{"FileName", Name}}))) return -1;
  std::vector<char> buf(1 << 20);
  std::string head;
  // left is -1 until the head of the answer is complete, then the content bytes still to come; 0
  // ends the loop.
  int64_t left = -1, got = 0;
  while (left != 0) {
    const ssize_t n = ::read(Fd, buf.data(), buf.size());
    if (n <= 0) return -1;
    if (left < 0) {
      head.append(buf.data(), static_cast<size_t>(n));
      // The head is two lines and may arrive in pieces, so it is gathered until both line ends are
      // there.
      const size_t e1 = head.find("\r\n"), e2 = e1 == std::string::npos ? e1 : head.find("\r\n", e1 + 2);
      if (e2 == std::string::npos) continue;
      // The length follows the first space. For "A 10", "{}" and then "abc", e1 is 4 and e2 is 8:
      // the length is 10, content begins at 10, and 13 - 10 = 3 bytes of it are already here,
      // leaving 7. The substring may run past the line, but stoll stops at the first character
      // that is no digit.
      left = std::stoll(head.substr(head.find(' ') + 1, e1));
      const int64_t extra = static_cast<int64_t>(head.size() - (e2 + 2));
      left -= extra;
      got += extra;
    } else {
      left -= n;
      got += n;
    }
  }
  return got;
}

/// A raw socket whose first packet passed the ticket check.
int TicketedSocket(int Port) {
  const int fd = ConnectTcp(Port);
  // The answer to the ticket check is not awaited here; ServiceLoad allows time for it.
  SendAll(fd, TextPacketBytes("HEAT", kTicket));
  return fd;
}

/// Raw sendfile of Size bytes of Path to Clients readers at once: MB/s in all.
double RawSendfile(const std::string& Path, int64_t Size, int Clients) {
  // The first socket of a pair sends, the second reads. Each has a thread of its own, because a
  // sender blocks once the socket buffers are full.
  std::vector<std::pair<int, int>> pairs = TcpPairs(Clients);
  const auto t0 = Clock::now();
  std::vector<std::jthread> readers;
  for (auto& p : pairs)
    readers.emplace_back([fd = p.second, Size] {
      std::vector<char> buf(1 << 20);
      int64_t left = Size;
      while (left > 0) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        left -= n;
      }
    });
  std::vector<std::jthread> senders;
  for (auto& p : pairs)
    senders.emplace_back([fd = p.first, &Path, Size] {
      // Each sender opens the file itself and sendfile moves its own off, so the clients do not
      // disturb each other's position. One call may send less than asked, hence the loop.
      const int f = ::open(Path.c_str(), O_RDONLY);
      off_t off = 0;
      while (off < Size)
        if (::sendfile(fd, f, &off, static_cast<size_t>(Size - off)) <= 0) break;
      ::close(f);
    });
  // Clearing a vector of jthreads joins them. Readers are joined before the clock stops, so the
  // figure runs to the last byte read and not just to the last one handed to the kernel.
  senders.clear();
  readers.clear();
  const double s = Seconds(t0);
  for (auto& p : pairs) ::close(p.first), ::close(p.second);
  // MB here is 1,000,000 bytes, while the sizes in the printed names are counted in units of 2^20.
  return Size * Clients / s / 1e6;
}

/// "FileLoad" of Name by Clients ticketed readers at once: MB/s in all.
double ServiceLoad(int Port, const std::string& Name, int Clients) {
  std::vector<int> cs;
  // Connections and tickets are dealt with before the clock starts, so the figure covers the
  // loading alone.
  for (int i = 0; i < Clients; ++i) cs.push_back(TicketedSocket(Port));
  // Time for the ticket checks, which go through the router to the test device, to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = Clock::now();
  std::atomic<int64_t> total{0};
  {
    std::vector<std::jthread> ts;
    // The end of this block joins the threads, so total is complete when the time is taken.
    for (int fd : cs) ts.emplace_back([&, fd] { total += LoadAndDrain(fd, Name); });
  }
  const double s = Seconds(t0);
  for (int fd : cs) ::close(fd);
  return total / s / 1e6;
}

// Takes a copy, as sorting would disturb the caller's order. An even count gives the mean of the
// middle two: 1, 3, 5, 9 gives 4. No values give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
}  // namespace

int Run(bool smoke, int rounds) {
  TempDir dir;
  const int64_t size = smoke ? (16 << 20) : (1LL << 30);
  const int many = smoke ? 4 : 50;

  TRouterRig rig("FilesBench");
  // Stands in for the server that issued the tickets and approves each one. Request-Session is
  // sent back unchanged so that the asking side can match the answer to its request.
  TTestDevice ticketer(rig.Port(), "{MAIN-B}", [](TTestDevice& self, TIMPacket* p) {
    if (p->Cmd() == "TicketValidate")
      self.SendPacket(p->From(), "TicketValidateResult",
                      {{"Request-Session", (*p->HeadsObject())["Request-Session"]}, {"result", 0}, {"UserId", 1}});
  });
  ticketer.WaitReady();
  TIMFileServer files("127.0.0.1", rig.Port(), nullptr, dir.path() + "/");
  // Port 0 lets the system choose a free one; ListenPort gives it after Start.
  files.SetListen("127.0.0.1", 0);
  if (!files.Start() || !WaitFor([&] { return files.RouterDevice()->IsReady(); })) return 1;

  // An upload: the service against a raw socket-to-file copy.
  const std::string bag = "BENCHBAG00000001";
  // At most 256 MiB, as the upload is held in memory: a smoke run uses its 16 MiB, a full run is
  // cut down from 1 GiB.
  const std::string chunk(size < (256 << 20) ? size : (256 << 20), 'u');
  {
    auto c = TTextPacketClient::Connect(files.ListenPort());
    c->SendPacket("FileUpLoadBegin", TJson{{"FGuid", bag}, {"Ticket_Promulgator", "{MAIN-B}"}, {"Ticket_ID", "x"}});
    c->ReadPacketOf("FileUpLoadBeginRsp", 10000);
    // The packets are built first: the figure is the service's, not the client's copy.
    const std::string upload = TextPacketBytes("FileUpLoad", TJson{{"FNM", bag + "\\up.bin"}}, chunk) +
                               TextPacketBytes("FileUpLoadEnd", TJson::object());
    const auto t0 = Clock::now();
    c->Send(upload);
    // The clock runs until the service has answered the end packet, not just until the bytes have
    // left the client.
    c->ReadPacketOf("FileUpLoadEndRsp", 120000);
    Print("upload_" + std::to_string(chunk.size() >> 20) + "MB_service", chunk.size() / Seconds(t0) / 1e6, "MB/s");
    auto [a, b] = TcpPair();
    const auto t1 = Clock::now();
    // Writing needs its own thread: the chunk is far larger than the socket buffers, so one thread
    // doing both would block in the send before it came to read.
    std::jthread w([fd = b, &chunk] { SendAll(fd, chunk); });
    const int f = ::open(dir.file("raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(64 << 10);
    size_t left = chunk.size();
    while (left > 0) {
      const ssize_t n = ::read(a, buf.data(), buf.size());
      if (n <= 0) break;
      if (::write(f, buf.data(), static_cast<size_t>(n)) != n) break;
      left -= static_cast<size_t>(n);
    }
    ::close(f);
    w.join();
    Print("upload_" + std::to_string(chunk.size() >> 20) + "MB_raw_socket_to_file", chunk.size() / Seconds(t1) / 1e6, "MB/s");
    ::close(a), ::close(b);
    c->SendPacket("HEAT", TJson::object());
    // keep the bag: the connection ended it
  }

  // FileLoad of one big file, 1 and many clients at once, against raw sendfile.
  const std::string big = *FilePaths::BagFolder(files.BagRoot(), bag) + "/big.bin";
  {
    const int f = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string block(1 << 20, 'd');
    // Both sizes are whole multiples of the 1 MiB block, so full blocks end exactly at size.
    for (int64_t i = 0; i < size; i += block.size()) (void)!::write(f, block.data(), block.size());
    ::close(f);
  }
  // Rounds alternate the order (service first, then raw first), so neither side always runs on
  // the warmer machine; the figures are medians over the rounds, the ratio the median of theirs.
  for (int clients : {1, many}) {
    std::vector<double> service, raw, ratio;
    for (int round = 0; round < rounds; ++round) {
      double s = 0, r = 0;
      if (round % 2 == 0) {
        s = ServiceLoad(files.ListenPort(), bag + "\\big.bin", clients);
        r = RawSendfile(big, size, clients);
      } else {
        r = RawSendfile(big, size, clients);
        s = ServiceLoad(files.ListenPort(), bag + "\\big.bin", clients);
      }
      // Each ratio pairs two figures taken one after the other, so a machine that slows down
      // between rounds affects both sides of it alike.
      service.push_back(s), raw.push_back(r), ratio.push_back(100 * s / r);
    }
    const std::string n = std::to_string(size >> 20) + "MB_x" + std::to_string(clients);
    Print("fileload_" + n + "_service", Median(service), "MB/s");
    Print("fileload_" + n + "_raw_sendfile", Median(raw), "MB/s");
    Print("fileload_" + n + "_service_of_raw", Median(ratio), "%");
    // With a single round the lowest and highest ratio would just repeat the median.
    if (rounds > 1) {
      const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
      Print("fileload_" + n + "_service_of_raw_min", *low, "%");
      Print("fileload_" + n + "_service_of_raw_max", *high, "%");
    }
  }

  // 50 concurrent update downloads of one file.
  {
    std::filesystem::create_directories(dir.file("u/data/clientupdate"));
    std::ofstream(dir.file("u/data/clientupdate/orv.bin")) << std::string(smoke ? (1 << 20) : (64 << 20), 'p');
    const std::string key(144, 'k');
    TIMUpdateServer update("127.0.0.1", 0, nullptr, dir.file("u") + "/", key);
    update.SetListen("127.0.0.1", 0);
    update.Start();
    std::vector<std::unique_ptr<TTextPacketClient>> cs;
    for (int i = 0; i < many; ++i) {
      // Each client must answer the server's challenge with the key the server was given. Reading
      // up to BeginWork also clears the handshake off the socket: LoadAndDrain reads the
      // descriptor directly and would take a leftover packet for the head of its answer.
      auto c = TTextPacketClient::Connect(update.ListenPort());
      auto k = c->ReadPacketOf("ChallengeKey", 10000);
      c->SendPacket("ChanllengeRevert", TJson{{"Code", TIMUpdateServer::ChallengeAnswer(JsonText(k->Heads, "Code"), key)}});
      c->ReadPacketOf("BeginWork", 10000);
      cs.push_back(std::move(c));
    }
    const auto t0 = Clock::now();
    std::atomic<int64_t> total{0};
    {
      std::vector<std::jthread> ts;
      for (auto& c : cs) ts.emplace_back([&, fd = c->Fd()] { total += LoadAndDrain(fd, "orv.bin"); });
    }
    Print("update_downloads_x" + std::to_string(many), total / Seconds(t0) / 1e6, "MB/s");
  }

  // The relay: TCP through one pair, UDP datagrams forwarded.
  {
    TRelayServer relay("127.0.0.1", 0, nullptr, std::string(72, 'r'));
    relay.SetListen("127.0.0.1", 0, 0);
    relay.SetForwardLoopback(true);
    relay.Start();
    TWireSocket a(ConnectTcp(relay.ListenPort())), b(ConnectTcp(relay.ListenPort()));
    // The first side asks to bind and gets a guid, proves that it knows the relay's key with a
    // code made from both, and the second side then connects with the guid as its ticket.
    a.Send("{\"cmd\":\"serverbind\"}\r\n");
    auto guid = a.ReadLine(10000);
    a.Send("{\"cmd\":\"serverbindlogin\",\"logincode\":\"" + TRelayServer::ServerBindCode(*guid, std::string(72, 'r')) +
           "\"}\r\n");
    a.ReadLine(10000);
    b.Send("{\"cmd\":\"connect\",\"ticket\":\"" + *guid + "\"}\r\n");
    // The relay's reply is taken off before the measurement, or it would be counted as data.
    b.Read(1, 10000);
    const std::string data(smoke ? (8 << 20) : (128 << 20), 'r');
    const auto t0 = Clock::now();
    std::jthread w([&] { SendAll(a.Fd(), data); });
    // A timeout can leave this short of the full size; the figure uses the bytes that really came.
    const size_t got = ReadExactly(b.Fd(), data.size(), 120000).size();
    w.join();
    Print("relay_tcp_one_way", got / Seconds(t0) / 1e6, "MB/s");

    // us sends to the relay at ra, ur receives at rr. Binding ur without a port lets the system
    // choose one, which getsockname then writes back into rr for the head below.
    const int us = ::socket(AF_INET, SOCK_DGRAM, 0), ur = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in ra{}, rr{};
    ra.sin_family = rr.sin_family = AF_INET;
    ra.sin_addr.s_addr = rr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ur, reinterpret_cast<sockaddr*>(&rr), sizeof rr);
    socklen_t l = sizeof rr;
    ::getsockname(ur, reinterpret_cast<sockaddr*>(&rr), &l);
    // A large buffer lets bursts wait instead of being dropped; the system may grant less than
    // asked.
    int rcv = 8 << 20;
    ::setsockopt(ur, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    // This timeout is what ends the receiving thread: after a second without datagrams recvmmsg
    // fails and its loop stops.
    timeval tv{1, 0};
    ::setsockopt(ur, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ra.sin_port = htons(static_cast<uint16_t>(relay.UdpPort()));
    TNetUDPHead h;
    h.cmd = udtRawData;
    h.tag = udtTagForward;
    // The address stays in network byte order while the port is turned into host order.
    h.DSAddress = rr.sin_addr.s_addr;
    h.DSPort = ntohs(rr.sin_port);
    uint8_t d[64] = {};
    WriteUDPHead(d, h);
    const int count = smoke ? 20000 : 1000000;
    // Both ends move batches of datagrams per system call, as the relay does, so the figure is the relay's.
    constexpr int kBatch = 64;
    std::atomic<int> received{0};
    std::jthread r([&] {
      std::vector<uint8_t> buf(kBatch * 128);
      std::vector<iovec> v(kBatch);
      std::vector<mmsghdr> m(kBatch);
      for (int i = 0; i < kBatch; ++i) {
        // Each message has a slot of 128 bytes, twice what is sent. The headers point into v and
        // buf, so neither may be resized from here on.
        v[i] = {buf.data() + i * 128, 128};
        m[i].msg_hdr.msg_iov = &v[i];
        m[i].msg_hdr.msg_iovlen = 1;
      }
      // MSG_WAITFORONE blocks for the first datagram and then takes what else is already there, so
      // a slow stretch does not wait for a full batch.
      int n;
      while ((n = ::recvmmsg(ur, m.data(), kBatch, MSG_WAITFORONE, nullptr)) > 0) received += n;
    });
    // All messages of a batch point at the same 64 bytes, since the datagrams are identical.
    std::vector<iovec> sv(kBatch, iovec{d, sizeof d});
    std::vector<mmsghdr> sm(kBatch);
    for (int i = 0; i < kBatch; ++i) {
      sm[i].msg_hdr.msg_iov = &sv[i];
      sm[i].msg_hdr.msg_iovlen = 1;
      sm[i].msg_hdr.msg_name = &ra;
      sm[i].msg_hdr.msg_namelen = sizeof ra;
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < count;) {
      // The last batch is cut to what is left: 20000 is 312 batches of 64 and one of 32. The call
      // may also send fewer than asked, so i moves on by its result.
      const int sent = ::sendmmsg(us, sm.data(), static_cast<unsigned>(std::min(kBatch, count - i)), 0);
      if (sent <= 0) break;
      // The sender holds back while more than 4096 datagrams are not yet received, so it does not
      // simply overrun the buffers; the 60 s limit keeps it from waiting forever.
      i += sent;
      while (i - received.load() > 4096 && Seconds(t1) < 60) std::this_thread::yield();
    }
    // Waits for the stragglers, and gives up when 300 ms bring nothing new, since lost datagrams
    // will not arrive any more.
    while (received.load() < count && Seconds(t1) < 60) {
      const int before = received.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (received.load() == before) break;
    }
    // Taken before the join, because the receiving thread stays for its quiet second, which would
    // lower the rate.
    const double s = Seconds(t1);
    r.join();
    Print("relay_udp_forwarded", received.load() / s, "datagrams/s");
    Print("relay_udp_delivered", 100.0 * received.load() / count, "%");
    ::close(us), ::close(ur);
  }
  return 0;
}

int main(int argc, char** argv) {
  // The arguments take effect in order: --smoke sets one round, and a later --rounds overrides
  // that. A count below 1, or one that is not a number, becomes 1.
  bool smoke = false;
  int rounds = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--smoke") == 0)
      smoke = true, rounds = 1;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
  TTestEnvironment* env = InstallTestEnvironment();
  env->SetUp();
  const int rc = Run(smoke, rounds);  // everything on the shared engine is gone before it
  env->TearDown();
  return rc;
}
