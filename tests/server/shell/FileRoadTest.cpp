// The file, picture file, update and relay services through the real `server` program: a
// client logged in at the main IM server (private MariaDB) carries its tickets to them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "FreePort.h"
#include "ImClient.h"
#include "ServerProgram.h"
#include "Sockets.h"
#include "SuiteSetUp.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "udt/NetUDTHeads.h"

namespace fs = std::filesystem;

namespace {
// The private database that StartServer creates and fills, and that db.ini points the server to.
constexpr const char* kDb = "file_road";
constexpr const char* kBag = "F1LE0R0ADBAG0001";

// Fills n bytes from a xorshift generator, so the same n and seed give the same content again and
// another seed gives other content. The + 1 matters for seed 0: a zero state would stay zero.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Hashes content piece by piece, so a long download can be checked without being held in memory.
// An instance owns its OpenSSL context, so callbacks capture it by reference.
class TSha256 {
 public:
  TSha256() : FCtx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(FCtx, EVP_sha256(), nullptr); }
  ~TSha256() { EVP_MD_CTX_free(FCtx); }
  void Add(std::string_view s) { EVP_DigestUpdate(FCtx, s.data(), s.size()); }
  // Finishes the digest, so it is called once, after the last Add.
  std::string Hex() {
    unsigned char md[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(FCtx, md, &n);
    return BytesToHexText(md, n);
  }
  static std::string Of(std::string_view s) {
    TSha256 h;
    h.Add(s);
    return h.Hex();
  }

 private:
  static std::string BytesToHexText(const unsigned char* p, unsigned n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // High half of the byte first: 0xA7 becomes "a7".
    for (unsigned i = 0; i < n; ++i) out += {d[p[i] >> 4], d[p[i] & 15]};
    return out;
  }
  EVP_MD_CTX* FCtx;
};

/// A "FileLoad" answer read as it streams: its heads, and its content in chunks to Chunk.
struct TStreamed {
  std::string Cmd;
  TJson Heads;
  // Stays -1 when no complete head arrived. Got below Length afterwards means the content broke
  // off.
  int64_t Length = -1;
  int64_t Got = 0;
};
// Reads the wire form by hand: a line "Cmd Length", a line of JSON heads, then Length bytes of
// content. If either line is missing, the result keeps its defaults.
TStreamed StreamLoad(TTextPacketClient& C, const TJson& Request, const std::function<void(std::string_view)>& Chunk) {
  TStreamed r;
  C.SendPacket("FileLoad", Request);
  auto line = C.ReadLine(20000);
  auto heads = line ? C.ReadLine(20000) : std::nullopt;
  if (!heads) return r;
  const size_t sp = line->find(' ');
  r.Cmd = line->substr(0, sp);
  r.Length = std::stoll(line->substr(sp + 1));
  r.Heads = ParseJson(*heads);
  while (r.Got < r.Length) {
    // Asks for 4 MiB at most, so a range of 2 GiB never sits in memory, and for no more than is
    // left, so the read stops at the end of this answer.
    auto part = C.Read(static_cast<size_t>(std::min<int64_t>(r.Length - r.Got, 4 << 20)), 30000);
    if (!part) break;
    r.Got += static_cast<int64_t>(part->size());
    if (Chunk) Chunk(*part);
  }
  return r;
}

// One server process, one database and one login serve all tests of the suite, hence the static
// members. What a test stores stays there for the next one, so each upload test uses bag ids of
// its own.
class FileRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Shared.Run(&StartServer); }
  // A fatal failure here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(Shared.Ready()); }
  static void StartServer() {
    Keys = new TempDir();
    KeysFile = InstallTestKeys(Keys->path());
    CreateTestDatabase(kDb);
    // The password column holds the MD5 text of the password. Ticketed derives its tickets from
    // the same text, so the two must change together.
    RunTestSql(kDb, "INSERT INTO employee (userid, username, password, realname) VALUES (1002, 'bob', '" + MD5String("bob-pw") +
                        "', 'Bob'); INSERT INTO deptemp (userid, deptid, companyid) VALUES (1002, 'd1', 1);");
    // The ports are chosen before Config is called, because Config writes them into the file and
    // the tests connect to them.
    Router = FreeTcpPort();
    Im = FreeTcpPort();
    RelayTcp = FreeTcpPort();
    RelayUdp = FreeUdpPort();
    Files = FreeTcpPort();
    Pictures = FreeTcpPort();
    Update = FreeTcpPort();
    Server = new TServerProgram(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, KeysFile);
    Server->WriteFile("config.ini", Config(Files, Pictures));
    WriteTestDbIni(Server->File("db.ini"), kDb);
    // Sentinels in the program folder and in data/, which no client name may reach.
    fs::create_directories(Server->File("data/groups"));
    // TearDownTestSuite reads these back: any other text than "keep" means that a client's path
    // reached outside its folder.
    for (const char* f : {"sentinel", "data/sentinel", "data/groups/sentinel"}) std::ofstream(Server->File(f)) << "keep";
    fs::create_directories(Server->File("data/clientupdate/sub"));
    std::ofstream(Server->File("data/clientupdate/sub/orv.exe")) << "update-bytes";
    Server->Start();
    ASSERT_TRUE(Server->WaitStarted(60000)) << Server->Log();
    // The whole login is tried again with a new connection until the main server accepts it. Only
    // user id 1002 followed by a successful Register counts.
    ASSERT_TRUE(WaitFor(
        [&] {
          Bob = TImClient::Connect(Im);
          return Bob && Bob->Login("bob", "bob-pw") == 1002 && Bob->Register() == 0;
        },
        20000));
  }
  static void TearDownTestSuite() {
    Bob.reset();
    // After a failed set-up Server may still be null, so the exit code, log and sentinels are
    // checked only when the set-up went through.
    if (!Shared.Failed()) {
      EXPECT_EQ(Server->Stop(), 0);
      const std::string log = Server->Log();
      for (const char* line : {"中转服务器运行成功！", "文件服务器运行成功！", "文件服务器A运行成功！", "更新服务器运行成功！"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
      for (const char* f : {"sentinel", "data/sentinel", "data/groups/sentinel"}) {
        std::ifstream in(Server->File(f));
        std::string s;
        in >> s;
        EXPECT_EQ(s, "keep") << f;
      }
    }
    delete Server;
    Server = nullptr;
    delete Keys;
    Keys = nullptr;
  }
  // Only the file and picture ports are parameters. A second file service can thus have its own
  // ports and still share the router and main server, where bob's tickets are checked.
  static std::string Config(int FilePort, int PicturePort) {
    const auto n = [](int p) { return std::to_string(p); };
    return "[router]\nport=" + n(Router) + "\n[imserver]\nip=127.0.0.1\nport=" + n(Im) +
           "\n[PresenceServer]\nport=" + n(FreeTcpPort()) + "\n[GroupChatServer]\nip=127.0.0.1\nport=" + n(FreeTcpPort()) +
           "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + n(FreeTcpPort()) + "\n[DataServer]\nport=" + n(FreeTcpPort()) +
           "\n[relayserver]\nip=127.0.0.1\ntcpport=" + n(RelayTcp) + "\nudpport=" + n(RelayUdp) +
           "\nForwardLoopback=1\n[FileServer]\nip=127.0.0.1\nport=" + n(FilePort) +
           "\n[PictureServer]\nip=127.0.0.1\nport=" + n(PicturePort) + "\n[UpdateServer]\nip=127.0.0.1\nport=" + n(Update) + "\n";
  }
  /// Heads with a fresh ticket of bob's.
  static TJson Ticketed(TJson Heads) {
    // The number goes both into the ticket text and into Ticket_SN, so the two must be the same
    // value. Counting up gives every request a new one.
    const int sn = ++Sn;
    Heads["Ticket_Promulgator"] = Bob->ServerName;
    Heads["Ticket_ID"] = Bob->Challenge;
    Heads["Ticket_Psw"] = TImClient::Ticket(MD5String("bob-pw"), sn);
    Heads["Ticket_SN"] = sn;
    return Heads;
  }
  // Connects and sends the first packet with a ticket in its heads. Later packets on the same
  // connection go out without one. Returns null if the connection failed.
  static std::unique_ptr<TTextPacketClient> Open(int Port, const std::string& Cmd, const TJson& Heads,
                                                 const std::string& Content = {}) {
    auto c = TTextPacketClient::Connect(Port);
    if (c) c->SendPacket(Cmd, Ticketed(Heads), Content);
    return c;
  }
  // Returns the connection only after the server has answered the begin request, so uploads can
  // follow at once; otherwise null.
  static std::unique_ptr<TTextPacketClient> OpenBag(int Port, const std::string& Id) {
    auto c = Open(Port, "FileUpLoadBegin", {{"FGuid", Id}, {"Uid", "1002"}});
    return c && c->ReadPacketOf("FileUpLoadBeginRsp", 15000) ? std::move(c) : nullptr;
  }
  // Mirrors how the server spreads bags over folders, cutting the id after 4, 6 and 8 characters:
  // F1LE0R0ADBAG0001 lies in data/OfflineFileBag/F1LE/0R/0A/DBAG0001.
  static std::string BagFolder(TServerProgram& P, const std::string& Id) {
    return P.File("data/OfflineFileBag/" + Id.substr(0, 4) + "/" + Id.substr(4, 2) + "/" + Id.substr(6, 2) + "/" + Id.substr(8));
  }

  static inline TSuiteSetUp Shared;
  static inline TempDir* Keys = nullptr;
  static inline std::string KeysFile;
  static inline TServerProgram* Server = nullptr;
  static inline std::unique_ptr<TImClient> Bob;
  static inline int Router, Im, RelayTcp, RelayUdp, Files, Pictures, Update, Sn = 0;
};

TEST_F(FileRoad, ABagUpAndBackByDigest) {
  auto up = OpenBag(Files, kBag);
  ASSERT_TRUE(up);
  const std::string a = Bytes(1000, 1), b = Bytes(5 << 20, 2), big = Bytes(200 << 20, 3);
  const std::string id = kBag;
  // A folder is sent as a name with "dr" and no content. Names begin with the bag id and use
  // backslashes.
  up->SendPacket("FileUpLoad", {{"FNM", id + "\\sub\\deeper"}, {"dr", true}});
  up->SendPacket("FileUpLoad", {{"FNM", id + "\\a.txt"}}, a);
  up->SendPacket("FileUpLoad", {{"FNM", id + "\\sub\\b.bin"}}, b);
  up->SendPacket("FileUpLoad", {{"FNM", id + "\\sub\\deeper\\big.bin"}}, big);
  // The single uploads are not waited for; the answer to this packet speaks for all of them.
  up->SendPacket("FileUpLoadEnd", TJson::object());
  auto end = up->ReadPacketOf("FileUpLoadEndRsp", 60000);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Heads["OK"], true);
  up.reset();

  auto down = Open(Files, "DirList", {{"Dir", id + "\\sub"}});
  auto list = down->ReadPacketOf("DirListRsp", 15000);
  ASSERT_TRUE(list);
  EXPECT_EQ(ParseJson(list->Content).size(), 2u);  // deeper and b.bin
  // Asks for the total size of a folder and a file. The folder counts with everything below it:
  // 1000 + 5242880 + 209715200 = 214959080 bytes.
  down->SendPacket("FSGet", TJson::object(),
                   TJson::array({{{"NM", id + "\\sub"}, {"DR", true}}, {{"NM", id + "\\a.txt"}}}).dump());
  auto size = down->ReadPacketOf("FSRsp", 15000);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Heads["TotalSize"], static_cast<int64_t>(a.size() + b.size() + big.size()));
  // The big file in two ranges.
  TSha256 h;
  // Bytes 0 asks for everything up to the end, here the remaining 86258411 bytes. Both ranges feed
  // one hash in order, so a gap or an overlap between them changes the digest.
  for (auto [off, n] : {std::pair<int64_t, int64_t>{0, 123456789}, {123456789, 0}}) {
    auto r = StreamLoad(*down, {{"FileName", id + "\\sub\\deeper\\big.bin"}, {"Offset", off}, {"Bytes", n}},
                        [&](std::string_view s) { h.Add(s); });
    EXPECT_EQ(JsonInt(r.Heads, "RspCode"), 200);
    EXPECT_EQ(r.Got, r.Length);
  }
  EXPECT_EQ(h.Hex(), TSha256::Of(big));
  TSha256 hb;
  auto r = StreamLoad(*down, {{"FileName", id + "\\sub\\b.bin"}}, [&](std::string_view s) { hb.Add(s); });
  EXPECT_EQ(hb.Hex(), TSha256::Of(b));

  // A sparse 5 GiB file comes back exact past 4 GiB, in three ranges of at most 2^31 - 1.
  const int64_t size5 = 5LL << 30;
  // The middle mark starts at 4294967294, two bytes before 4 GiB, and so lies across the point
  // where a 32-bit offset would wrap. The last one is the final four bytes of the file.
  const int64_t marks[] = {0, (int64_t{4} << 30) - 2, size5 - 4};
  // As long as the largest part StreamLoad hands over; the memcmp below relies on that.
  const std::string zeros(4 << 20, '\0');
  const std::string sparse = BagFolder(*Server, id) + "/sub/sparse.bin";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the 5 GiB take hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, size5), 0);
    for (int64_t at : marks) ASSERT_EQ(::pwrite(fd, "MARK", 4, at), 4);
    ::close(fd);
  }
  // offset is the file position of the next byte expected, carried on across parts and ranges.
  // wrong keeps the first bad position, or -1.
  int64_t offset = 0, wrong = -1;
  for (int range = 0; range < 3; ++range) {
    // Bob's login carries the tickets: his connection stays active through the long reads.
    ASSERT_TRUE(Bob->RoundTrip());
    auto s = StreamLoad(*down, {{"FileName", id + "\\sub\\sparse.bin"}, {"Offset", offset}}, [&](std::string_view part) {
      // Every byte zero but the marks (in ascending order).
      const int64_t end = offset + static_cast<int64_t>(part.size());
      // Takes file positions, end excluded, and notes the start of the stretch rather than the
      // exact bad byte.
      const auto zero = [&](int64_t from, int64_t to) {
        if (from < to && std::memcmp(part.data() + (from - offset), zeros.data(), static_cast<size_t>(to - from)) != 0 &&
            wrong < 0)
          wrong = from;
      };
      int64_t at = offset;
      for (int64_t m : marks) {
        // Cuts the mark to what this part holds, so a mark split between two parts is checked half
        // in each.
        const int64_t first = std::max(m, offset), last = std::min(m + 4, end);
        if (first >= last) continue;
        zero(at, first);
        for (int64_t i = first; i < last; ++i)
          if (part[static_cast<size_t>(i - offset)] != "MARK"[i - m] && wrong < 0) wrong = i;
        at = last;
      }
      zero(at, end);
      offset = end;
    });
    EXPECT_EQ(JsonInt(s.Heads, "RspCode"), 200);
    // No Bytes was sent, so the server itself cuts the answer at 2^31 - 1. Two full ranges end at
    // 4294967294, which leaves 1073741826 for the third.
    EXPECT_EQ(s.Length, range < 2 ? 2147483647 : size5 - 2 * 2147483647LL);
  }
  // Without this a stream that broke off early could pass, since wrong only covers bytes that
  // arrived.
  EXPECT_EQ(offset, size5);
  EXPECT_EQ(wrong, -1);
  fs::remove(sparse);
}

TEST_F(FileRoad, UnfinishedBadAndFailedUploads) {
  {
    auto up = OpenBag(Files, "UNF1N1SHEDBAG001");
    ASSERT_TRUE(up);
    up->SendPacket("FileUpLoad", {{"FNM", "UNF1N1SHEDBAG001\\x"}}, Bytes(100000, 4));
    // The file must be seen on disk before the connection closes; otherwise the check that the bag
    // vanishes could pass without it ever having existed.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(BagFolder(*Server, "UNF1N1SHEDBAG001") + "/x"); }));
  }
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder(*Server, "UNF1N1SHEDBAG001")); }, 20000));
  // Cut as in BagFolder, "abcd......" would become abcd/../../.., the program folder, and
  // "abcd....groups" would become data/groups. Both hold a sentinel.
  for (const char* id : {"abcd12345", "abcd......", "abcd....groups", "C:\\abcdefghij"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Open(Files, "FileUpLoadBegin", {{"FGuid", id}})->ClosedWithoutData(15000));
  }
  auto bag = OpenBag(Files, "H0ST1LEBAG000001");
  ASSERT_TRUE(bag);
  // The third name climbs five levels from the bag's folder and would end at data/sentinel. Each
  // name gets a 404 and the connection stays usable for the next.
  for (const char* name :
       {"abcd......\\sentinel", "abcd....groups\\sentinel", "H0ST1LEBAG000001\\..\\..\\..\\..\\..\\sentinel", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    bag->SendPacket("FileLoad", {{"FileName", name}});
    auto r = bag->ReadPacketOf("FileLoadRsp", 15000);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 404);
  }
  bag->SendPacket("FileUpLoad", {{"FNM", "H0ST1LEBAG000001\\x\\..\\..\\y"}}, "evil");
  EXPECT_TRUE(bag->ReadPacketOf("FileUpLoadServerError", 15000));

  // A picture is stored once.
  auto p = Open(Pictures, "SimpleFileUpload", {{"FileName", "R0ADPICTURE1.png"}}, Bytes(3000, 5));
  auto a = p->ReadPacketOf("SimpleFileUploadResponse", 15000);
  ASSERT_TRUE(a);
  EXPECT_EQ(JsonInt(a->Heads, "code"), 200);
  // Other content under the same name, so that 402 shows the name alone decides.
  p->SendPacket("SimpleFileUpload", {{"FileName", "R0ADPICTURE1.png"}}, "again");
  a = p->ReadPacketOf("SimpleFileUploadResponse", 15000);
  ASSERT_TRUE(a);
  EXPECT_EQ(JsonInt(a->Heads, "code"), 402);

  // A file service under a file-size limit: the write fails, the end says so.
  TServerProgram limited(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, KeysFile);
  const int port = FreeTcpPort();
  limited.WriteFile("config.ini", Config(port, FreeTcpPort()));
  limited.FileSizeLimit = 4 << 20;
  limited.Start("file");
  ASSERT_TRUE(limited.WaitStarted(60000)) << limited.Log();
  std::unique_ptr<TTextPacketClient> up;
  // The log's start line does not yet mean that tickets can be checked, so the bag is asked for
  // until it opens.
  ASSERT_TRUE(WaitFor([&] { return (up = OpenBag(port, "L1M1TEDBAG000001")) != nullptr; }, 20000));
  // 8 MiB against a limit of 4 MiB, so the write breaks off inside the file. The end packet is
  // still answered, with OK false, and the bag is removed.
  up->SendPacket("FileUpLoad", {{"FNM", "L1M1TEDBAG000001\\f"}}, Bytes(8 << 20, 6));
  up->SendPacket("FileUpLoadEnd", TJson::object());
  auto end = up->ReadPacketOf("FileUpLoadEndRsp", 30000);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Heads["OK"], false);
  up.reset();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder(limited, "L1M1TEDBAG000001")); }, 20000));
  EXPECT_EQ(limited.Stop(), 0);
}

TEST_F(FileRoad, UpdateFilesAfterTheChallenge) {
  // Here the server speaks first and no ticket is used. Code stays empty if no challenge came.
  auto connect = [&](std::string& Code) {
    auto c = TTextPacketClient::Connect(Update);
    auto k = c->ReadPacketOf("ChallengeKey", 15000);
    Code = k ? JsonText(k->Heads, "Code") : "";
    return c;
  };
  std::string code;
  auto wrong = connect(code);
  // The digest of the bare code, without the key, must get the connection closed.
  wrong->SendPacket("ChanllengeRevert", {{"Code", MD5String(code)}});
  EXPECT_TRUE(wrong->WaitClosed(15000));
  auto c = connect(code);
  // The right answer encrypts the code with the update key first and then takes the MD5 of the
  // result.
  c->SendPacket("ChanllengeRevert", {{"Code", MD5String(EncryptString(code, KeyStore().Require(Keys::UpdateKeyText)))}});
  ASSERT_TRUE(c->ReadPacketOf("BeginWork", 15000));
  // Paths start at data/clientupdate. One that climbs but stays inside is served; both sentinel
  // names would lead to data/sentinel. "MD5" stands for the real digest of the file, which gets
  // 304 and no content.
  struct TCase {
    const char* Name;
    const char* Md5;
    int32_t Code;
  } cases[] = {{"sub\\orv.exe", "", 200},
               {"sub\\..\\sub\\orv.exe", "", 200},
               {"..\\sentinel", "", 404},
               {"sub\\..\\..\\sentinel", "", 404},
               {"sub\\orv.exe", "MD5", 304}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Name);
    c->SendPacket("FileLoad", {{"FileName", t.Name}, {"CttMd5", std::string(t.Md5) == "MD5" ? MD5String("update-bytes") : ""}});
    auto r = c->ReadPacketOf("FileLoadRsp", 15000);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), t.Code);
    EXPECT_EQ(r->Content, t.Code == 200 ? "update-bytes" : "");
  }
}

TEST_F(FileRoad, RelayPairsAndForwards) {
  // The first side binds with a ticket and receives an id; the second side connects with that id
  // alone.
  TWireSocket a(ConnectTcp(RelayTcp));
  TJson bind = Ticketed({{"cmd", "bind"}});
  a.Send(bind.dump() + "\r\n");
  auto id = a.ReadLine(15000);
  ASSERT_TRUE(id);
  TWireSocket b(ConnectTcp(RelayTcp));
  b.Send(R"({"cmd":"connect","ticket":")" + *id + "\"}\r\n");
  // The zero byte reports the pairing. It must be read before the raw data, or everything b
  // receives would be shifted by one.
  ASSERT_EQ(b.Read(1, 15000), std::string(1, '\0'));
  const std::string ab = Bytes(16 << 20, 7), ba = Bytes(16 << 20, 8);
  std::string gotA, gotB;
  {
    // Both directions send and read at the same time: 16 MiB sent with nobody reading could fill
    // the socket buffers and block. The threads join at the end of the block, so gotA is complete
    // before it is compared.
    std::jthread wa([&] { SendAll(a.Fd(), ab); });
    std::jthread wb([&] { SendAll(b.Fd(), ba); });
    std::jthread ra([&] { gotA = ReadExactly(a.Fd(), ba.size(), 60000); });
    gotB = ReadExactly(b.Fd(), ab.size(), 60000);
  }
  EXPECT_EQ(TSha256::Of(gotB), TSha256::Of(ab));
  EXPECT_EQ(TSha256::Of(gotA), TSha256::Of(ba));
  a.Close();
  EXPECT_TRUE(b.WaitClosed(15000));

  // UDP: forwarding between two local sockets (ForwardLoopback = 1).
  auto udp = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s);
    // A lost datagram then fails the test after 5 seconds instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  };
  const int ua = udp(), ub = udp();
  sockaddr_in sa{}, sb{}, relay{};
  socklen_t l = sizeof sa;
  ::getsockname(ua, reinterpret_cast<sockaddr*>(&sa), &l);
  l = sizeof sb;
  ::getsockname(ub, reinterpret_cast<sockaddr*>(&sb), &l);
  relay.sin_family = AF_INET;
  relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  relay.sin_port = htons(static_cast<uint16_t>(RelayUdp));
  TNetUDPHead h;
  h.cmd = udtRawData;
  h.tag = udtTagForward;
  // The address stays in network byte order, while the port is given in host order.
  h.DSAddress = sb.sin_addr.s_addr;
  h.DSPort = ntohs(sb.sin_port);
  uint8_t d[kUdpHeadSize + 2];
  WriteUDPHead(d, h);
  d[kUdpHeadSize] = 'h', d[kUdpHeadSize + 1] = 'i';
  ::sendto(ua, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&relay), sizeof relay);
  uint8_t got[64];
  ASSERT_EQ(::recv(ub, got, sizeof got, 0), static_cast<ssize_t>(sizeof d));
  TNetUDPHead g;
  ASSERT_TRUE(ReadUDPHead(got, sizeof d, g));
  // The relay passes the datagram on at the same length but rewrites its head: the tag now says
  // forwarded, and the port is the sender's instead of the target's.
  EXPECT_EQ(g.tag, udtTagForwarded);
  EXPECT_EQ(g.DSPort, ntohs(sa.sin_port));
  ::close(ua);
  ::close(ub);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Comes before RUN_ALL_TESTS, so it is in place when the suite's set-up starts the server.
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
