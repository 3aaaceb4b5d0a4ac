// The file and picture file services on an in-process router: a test device plays the main
// server that passes every ticket; bags and pictures live in a temporary folder with sentinel
// files beside them that no client name may reach.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "RouterRig.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "base/SuperObjectEx.h"
#include "file/FilePaths.h"
#include "file/IMFileServer.h"
#include "file/IMFileServerA.h"
#include "packet/IMPacket.h"

// Each fixture test starts a router, a device that answers ticket checks and both services over
// one temporary folder, then drives the services through client connections and compares the
// answers with what lies on disk. A connection's first packet carries the ticket, and later
// packets on it go without. A bag belongs to the connection that began it: it stays after a
// successful end command and is removed when the connection drops before that. The services work
// asynchronously, so the tests poll for a state on disk instead of assuming it right after
// sending.
static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace fs = std::filesystem;

namespace {
// Sixteen characters, stored under the bag root as 0123/45/67/89ABCDEF.
constexpr const char* kBag = "0123456789ABCDEF";

// The promulgator must equal the name the ticket device registers with the router, since the check
// is sent there. The device never looks at the other three values.
const TJson kTicket = {{"Ticket_Promulgator", "{MAIN-T}"}, {"Ticket_ID", "x"}, {"Ticket_Psw", "y"}, {"Ticket_SN", 1}};

// Works on its own copy of the heads. A ticket key overwrites one of the same name already there.
TJson WithTicket(TJson Heads) {
  for (auto& [k, v] : kTicket.items()) Heads[k] = v;
  return Heads;
}

// Repeatable noise: the same seed gives the same bytes, and different seeds keep files apart when
// contents are compared. The added 1 matters for seed 0, because a shift-and-xor state of zero
// would stay zero and fill the string with NULs.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class FileServerTest : public ::testing::Test {
 protected:
  // The order counts: the router comes first because everything else connects to its port, and the
  // ticket device must be ready before a client's first packet needs checking.
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("FileTest", &TestEngine());
    // Passes whatever ticket it is asked about as user 1002. The request's session goes back
    // unchanged so that the answer can be matched to the waiting check.
    Ticketer = std::make_unique<TTestDevice>(Rig->Port(), "{MAIN-T}", [](TTestDevice& self, TIMPacket* p) {
      if (p->Cmd() != "TicketValidate") return;
      self.SendPacket(p->From(), "TicketValidateResult",
                      {{"Request-Session", (*p->HeadsObject())["Request-Session"]}, {"result", 0}, {"UserId", 1002}});
    });
    ASSERT_TRUE(Ticketer->WaitReady());
    Files = std::make_unique<TIMFileServer>("127.0.0.1", Rig->Port(), nullptr, Dir.path() + "/");
    // Port 0 lets the system choose a free port; the tests read it back through ListenPort.
    Files->SetListen("127.0.0.1", 0);
    ASSERT_TRUE(Files->Start());
    Pictures = std::make_unique<TIMFileServerA>("127.0.0.1", Rig->Port(), nullptr, Dir.path() + "/");
    Pictures->SetListen("127.0.0.1", 0);
    ASSERT_TRUE(Pictures->Start());
    // Start returning is not enough: until both router links are up, a ticket check could not
    // reach the device.
    ASSERT_TRUE(WaitFor([&] { return Files->RouterDevice()->IsReady() && Pictures->RouterDevice()->IsReady(); }));
    // Sentinels: beside the data folder, in it, and in a sibling folder.
    for (const char* f : {"sentinel", "data/sentinel", "data/groups/sentinel"}) {
      fs::create_directories(fs::path(Dir.file(f)).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on disk before a
      // test begins.
      std::ofstream(Dir.file(f)) << "keep";
    }
  }
  // The services go before the router they are linked to. The sentinels are compared last, so
  // damage done while shutting down is caught too; a missing sentinel also fails, as it does not
  // equal "keep".
  void TearDown() override {
    Pictures.reset();
    Files.reset();
    Ticketer.reset();
    Rig.reset();
    for (const char* f : {"sentinel", "data/sentinel", "data/groups/sentinel"})
      EXPECT_EQ(LoadFileBytes(Dir.file(f)), "keep") << f;
  }

  /// A client whose first packet (with the ticket) is Cmd.
  std::unique_ptr<TTextPacketClient> Open(int Port, const std::string& Cmd, const TJson& Heads, const std::string& Content = {}) {
    // Null when the connection fails. Otherwise it returns right after sending, without waiting
    // for an answer.
    auto c = TTextPacketClient::Connect(Port);
    if (c) c->SendPacket(Cmd, WithTicket(Heads), Content);
    return c;
  }
  /// A client with an open bag.
  std::unique_ptr<TTextPacketClient> OpenBag(const std::string& Id = kBag) {
    // Waits for the begin to be answered, so the caller may upload at once. A refusal, a timeout
    // or an answer naming another id gives null, and the connection closes as it goes out of
    // scope. FSZ stays 10 whatever is uploaded later; the tests go far beyond it.
    auto c = Open(Files->ListenPort(), "FileUpLoadBegin", {{"FGuid", Id}, {"Uid", "1002"}, {"FSZ", 10}});
    auto r = c ? c->ReadPacketOf("FileUpLoadBeginRsp", 8000) : std::nullopt;
    if (!r || JsonText(r->Heads, "FGuid") != Id) return nullptr;
    return c;
  }
  // For a connection whose first packet has already brought the ticket. A Count of 0 reads from
  // Offset to the end of the file, so the defaults fetch it whole. The session value 7 is expected
  // back in the answer.
  std::optional<TTextPacket> Load(TTextPacketClient& C, const std::string& Name, int64_t Offset = 0, int64_t Count = 0) {
    C.SendPacket("FileLoad", {{"FileName", Name}, {"Offset", Offset}, {"Bytes", Count}, {"Request-Session", {{"n", 7}}}});
    return C.ReadPacketOf("FileLoadRsp", 8000);
  }
  /// The bag's folder by the cut of its id alone (FilePaths.CutAndConfined pins the cut): the
  /// service's resolver also checks the disk, and finds no path while the folder is being removed.
  std::string BagFolder(const std::string& Id = kBag) {
    // The id is cut after 4, 6 and 8 characters and the rest names the last folder, so it must be
    // longer than 8.
    return Files->BagRoot() + "/" + Id.substr(0, 4) + "/" + Id.substr(4, 2) + "/" + Id.substr(6, 2) + "/" + Id.substr(8);
  }

  // Declared first and so destroyed last: the folder outlives the services that write in it.
  TempDir Dir;
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TTestDevice> Ticketer;
  std::unique_ptr<TIMFileServer> Files;
  std::unique_ptr<TIMFileServerA> Pictures;
};

// Calls the path functions directly, with no service running. The root must exist for the link
// checks at the end.
TEST(FilePaths, CutAndConfined) {
  TempDir dir;
  const std::string root = dir.file("bags");
  fs::create_directories(root);
  EXPECT_EQ(FilePaths::BagFolder(root, "abcdefghijk"), root + "/abcd/ef/gh/ijk");
  // Unlike a bag's folder, a picture keeps its full name below the three cut folders.
  EXPECT_EQ(FilePaths::PictureFile(root, "abcdefghi.png"), root + "/abcd/ef/gh/abcdefghi.png");
  // Both slashes separate, and a doubled one counts once.
  EXPECT_EQ(FilePaths::ResolveBagName(root, "abcdefghijk\\x/y\\\\z"), root + "/abcd/ef/gh/ijk/x/y/z");
  // A step up is allowed while it stays in the bag: x/../y is just y.
  EXPECT_EQ(FilePaths::ResolveBagName(root, "abcdefghijk\\x\\..\\y"), root + "/abcd/ef/gh/ijk/y");
  EXPECT_EQ(FilePaths::ResolveBagName(root, "abcdefghijk"), root + "/abcd/ef/gh/ijk");
  // The length of 15 keeps the NUL and the b after it. Built from the literal alone, the string
  // would end at "a" and be a valid name.
  const std::string nul("abcdefghijk\\a\0b", 15);
  // Dots in an id become steps up once it is cut: "abcd....groups" turns into abcd/../../groups, a
  // folder beside the root. The "x\..\..\y" case ends in the bag's parent folder, still below the
  // root, which shows that a name is confined to its bag and not merely to the root.
  for (const std::string& bad : {std::string("abcdefghi"), std::string("abcd......"), std::string("abcd....groups"),
                                 std::string("abcd:efghij"), std::string("ab/cdefghij"), std::string("abcdefghijk\\x\\..\\..\\y"),
                                 std::string("abcdefghijk\\C:\\x"), nul, "abcdefghijk\\" + std::string(300, 'a')})
    EXPECT_FALSE(FilePaths::ResolveBagName(root, bad)) << bad;
  // Eight characters leave nothing after the cut. The colon is refused because it marks the part
  // files of unfinished uploads, so no client name may look like one.
  for (const char* bad : {"abcdefgh", "abcd....x", "ab:defghi", "abcd/efghi", "abcd\\efghi"})
    EXPECT_FALSE(FilePaths::PictureFile(root, bad)) << bad;
  // A link on the way that points out of the root.
  fs::create_directories(dir.file("outside"));
  // The first four characters of both names below are "link", so the cut path runs through this
  // link.
  fs::create_symlink(dir.file("outside"), root + "/link");
  EXPECT_FALSE(FilePaths::BagFolder(root, "linkefghijk"));
  EXPECT_FALSE(FilePaths::PictureFile(root, "linkefghi"));
}

TEST_F(FileServerTest, ABagUpListedSizedAndLoaded) {
  auto up = OpenBag();
  ASSERT_TRUE(up);
  const std::string a = Bytes(1000, 1), b = Bytes(3 << 20, 2), c = Bytes(70000, 3);
  // This folder is announced by its own packet, while "deeper" below is made by the upload that
  // needs it. That upload also mixes both slashes in one name.
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\sub"}, {"dr", true}});
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\a.txt"}, {"dr", false}}, a);
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\sub\\b.bin"}}, b);
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\sub/deeper\\c.bin"}}, c);
  up->SendPacket("HEAT", TJson::object());
  up->SendPacket("FileUpLoadEnd", TJson::object());
  // The uploads themselves are not answered when they succeed; this one answer stands for the
  // whole bag.
  auto end = up->ReadPacketOf("FileUpLoadEndRsp", 15000);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Heads["OK"], true);
  // After a successful end the bag outlives its connection, as everything read below depends on.
  up.reset();

  auto down = Open(Files->ListenPort(), "DirList", {{"Dir", std::string(kBag) + "\\"}, {"Request-Session", {{"n", 1}}}});
  auto list = down->ReadPacketOf("DirListRsp", 8000);
  ASSERT_TRUE(list);
  EXPECT_EQ(JsonInt(list->Heads, "RspCode"), 200);
  EXPECT_EQ(JsonText(list->Heads, "SvrDir"), BagFolder() + "/");
  EXPECT_EQ(list->Heads["Request-Session"]["n"], 1);
  const TJson entries = ParseJson(list->Content);
  // Only the top level is listed: a.txt and sub, not the files inside sub.
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    if (JsonText(e, "NM") == "sub")
      EXPECT_EQ(e["DR"], true);
    else
      EXPECT_EQ(e["SZ"], 1000);
  }
  // The folder counts with all that lies below it and the missing name adds nothing: 1000 +
  // 3145728 + 70000 = 3216728.
  down->SendPacket("FSGet", TJson::object(),
                   TJson::array({{{"NM", std::string(kBag) + "\\sub"}, {"DR", true}},
                                 {{"NM", std::string(kBag) + "\\a.txt"}},
                                 {{"NM", std::string(kBag) + "\\missing"}}})
                       .dump());
  auto size = down->ReadPacketOf("FSRsp", 8000);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Heads["TotalSize"], static_cast<int64_t>(a.size() + b.size() + c.size()));

  auto whole = Load(*down, std::string(kBag) + "\\sub\\b.bin");
  ASSERT_TRUE(whole);
  EXPECT_EQ(JsonInt(whole->Heads, "RspCode"), 200);
  EXPECT_EQ(JsonText(whole->Heads, "FileName"), std::string(kBag) + "\\sub\\b.bin");
  EXPECT_EQ(whole->Heads["Request-Session"]["n"], 7);
  // Compared as a plain truth so that a failure does not print 3 MB of noise.
  EXPECT_TRUE(whole->Content == b);
  auto deep = Load(*down, std::string(kBag) + "\\sub\\deeper\\c.bin", 5, 100);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Content, c.substr(5, 100));

  // The bag is someone else's now: a second begin for it closes.
  auto other = Open(Files->ListenPort(), "FileUpLoadBegin", {{"FGuid", kBag}});
  EXPECT_TRUE(other->WaitClosed(8000));
  EXPECT_TRUE(fs::exists(BagFolder() + "/sub/b.bin"));
  // So does a second begin on one connection.
  auto twice = OpenBag("ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(twice);
  twice->SendPacket("FileUpLoadBegin", {{"FGuid", "QRSTUVWXYZ123456"}});
  EXPECT_TRUE(twice->WaitClosed(8000));
  // The refused begin must not have created a folder for the second id either.
  EXPECT_FALSE(fs::exists(BagFolder("QRSTUVWXYZ123456")));
}

TEST_F(FileServerTest, AnUnfinishedBagGoesWithItsConnection) {
  auto up = OpenBag();
  ASSERT_TRUE(up);
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\a.txt"}}, Bytes(5000, 4));
  up->SendPacket("HEAT", TJson::object());
  // Waits until the file is really on disk; dropped earlier, the connection might leave nothing
  // whose removal could be seen.
  ASSERT_TRUE(WaitFor([&] { return FileSizeOf(BagFolder() + "/a.txt") == 5000; }));
  up.reset();
  // The wait is also needed for the next step, which begins a bag with the same id.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder()); }, 15000));
  // A connection that was refused its begin removes nothing of the bag it named.
  auto owner = OpenBag();
  ASSERT_TRUE(owner);
  auto intruder = Open(Files->ListenPort(), "FileUpLoadBegin", {{"FGuid", kBag}});
  EXPECT_TRUE(intruder->WaitClosed(8000));
  intruder.reset();
  owner->SendPacket("FileUpLoadEnd", TJson::object());
  ASSERT_TRUE(owner->ReadPacketOf("FileUpLoadEndRsp", 8000));
  owner.reset();
  // That nothing gets removed cannot be polled for, so a fixed pause gives a late removal time to
  // happen before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(fs::exists(BagFolder()));
}

TEST_F(FileServerTest, HostileNamesAreRefusedInTheirCommandsForm) {
  // A begin with a bad id gets no answer packet, just a closed connection.
  for (const std::string& id : {std::string("abcdefghi"), std::string("abcd......"), std::string("abcd....groups"),
                                std::string("ab\\cdefghijk"), std::string("C:\\abcdefghij"), std::string("abcd\0efghij", 11)}) {
    SCOPED_TRACE(id);
    auto c = Open(Files->ListenPort(), "FileUpLoadBegin", {{"FGuid", id}});
    EXPECT_TRUE(c->ClosedWithoutData(8000));
  }
  auto bag = OpenBag();
  ASSERT_TRUE(bag);
  // Placed on disk by the test itself. The sentinels behind the link are real files, so a service
  // that followed it would find them.
  fs::create_symlink(Dir.path() + "/data", BagFolder() + "/out");
  const std::string b = std::string(kBag) + "\\";
  for (const std::string& rel : {std::string("x\\..\\..\\y"), std::string("C:\\x"), std::string("a\0b", 3), std::string(300, 'n'),
                                 std::string("out\\sentinel"), std::string("out\\groups\\sentinel"), std::string("")}) {
    SCOPED_TRACE(rel);
    // A refused upload closes its connection, so each case needs a bag of its own. The name's
    // length makes the id unique: the seven names have lengths 9, 4, 3, 300, 12, 19 and 0.
    auto c = OpenBag("REL" + std::to_string(rel.size()) + "XXXXXXXXXX");
    ASSERT_TRUE(c);
    fs::create_symlink(Dir.path() + "/data", BagFolder("REL" + std::to_string(rel.size()) + "XXXXXXXXXX") + "/out");
    c->SendPacket("FileUpLoad", {{"FNM", "REL" + std::to_string(rel.size()) + "XXXXXXXXXX\\" + rel}}, "evil");
    EXPECT_TRUE(c->ReadPacketOf("FileUpLoadServerError", 8000));
    // Here the error packet comes before the close; the folder command below is checked for the
    // close alone.
    EXPECT_TRUE(c->WaitClosed(8000));
    // A folder that leaves the bag closes at once.
    if (rel.empty()) continue;
    // The empty name is skipped because it would give a doubled slash and then "z", which is a
    // proper folder inside the bag.
    auto d = OpenBag("DIR" + std::to_string(rel.size()) + "XXXXXXXXXX");
    ASSERT_TRUE(d);
    fs::create_symlink(Dir.path() + "/data", BagFolder("DIR" + std::to_string(rel.size()) + "XXXXXXXXXX") + "/out");
    d->SendPacket("FileUpLoad", {{"FNM", "DIR" + std::to_string(rel.size()) + "XXXXXXXXXX\\" + rel + "\\z"}, {"dr", true}});
    EXPECT_TRUE(d->WaitClosed(8000));
  }
  // A refused load answers 404 and leaves the connection open, so one bag serves all these cases.
  // The empty name means the bag's own folder, which is not a file to load.
  for (const std::string& rel : {std::string("x\\..\\..\\y"), std::string("C:\\x"), std::string("a\0b", 3), std::string(300, 'n'),
                                 std::string("out\\sentinel"), std::string("")}) {
    SCOPED_TRACE(rel);
    // Reading through the names finds nothing.
    auto r = Load(*bag, b + rel);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 404);
    EXPECT_EQ(r->Content, "");
  }
  // The bag's folder lies four levels below the root, so the five steps up in the last name end
  // beside the root.
  for (const std::string& name : {std::string("abcd......\\sentinel"), std::string("abcd....groups\\sentinel"),
                                  b + "out\\sentinel", std::string("/etc/passwd"), b + "..\\..\\..\\..\\..\\sentinel"}) {
    SCOPED_TRACE(name);
    auto r = Load(*bag, name);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 404);
  }
  // A refused listing is answered too, with an empty array and no folder path.
  bag->SendPacket("DirList", {{"Dir", b + "out"}});
  auto l = bag->ReadPacketOf("DirListRsp", 8000);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->Heads.contains("SvrDir"));
  EXPECT_EQ(l->Content, "[]");
  // The bag holds nothing but the link, so a total above 0 could only come from behind it.
  bag->SendPacket("FSGet", TJson::object(), TJson::array({{{"NM", b + "out"}}, {{"NM", b}}}).dump());
  auto s = bag->ReadPacketOf("FSRsp", 8000);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Heads["TotalSize"], 0);
  // Disconnecting without End deletes the bag, not what its link points at.
  bag.reset();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder()); }, 15000));
  // Removal has to delete the link itself and not walk through it.
  EXPECT_TRUE(fs::exists(Dir.file("data/groups/sentinel")));
}

TEST_F(FileServerTest, LoadRangesAreCheckedAgainstTheFile) {
  auto bag = OpenBag();
  ASSERT_TRUE(bag);
  const std::string data = Bytes(1000, 5);
  bag->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\f"}}, data);
  // From and Len give the slice of data expected back. A count past the end is clipped: 900 + 500
  // yields the last 100 bytes. Offset 1000, exactly the end, is a valid empty read, while 1001 and
  // negative values give 404.
  struct TCase {
    int64_t Offset, Count;
    int32_t Code;
    size_t From, Len;
  } cases[] = {{0, 0, 200, 0, 1000}, {100, 0, 200, 100, 900}, {900, 500, 200, 900, 100},
               {1000, 0, 200, 0, 0}, {1001, 0, 404, 0, 0},    {-1, 0, 404, 0, 0},
               {0, -5, 404, 0, 0},   {10, 20, 200, 10, 20},   {0, 1LL << 40, 200, 0, 1000}};
  for (const auto& t : cases) {
    SCOPED_TRACE(std::to_string(t.Offset) + "+" + std::to_string(t.Count));
    auto r = Load(*bag, std::string(kBag) + "\\f", t.Offset, t.Count);
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), t.Code);
    EXPECT_EQ(r->Content, data.substr(t.From, t.Len));
  }
  auto missing = Load(*bag, std::string(kBag) + "\\nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(JsonInt(missing->Heads, "RspCode"), 404);
  fs::create_directories(BagFolder() + "/locked");
  std::ofstream(BagFolder() + "/locked/f") << "x";
  // The file exists but cannot be opened, which has its own code, 505, apart from the 404 of a
  // missing one.
  fs::permissions(BagFolder() + "/locked/f", fs::perms::none);
  if (::geteuid() != 0) {  // root reads it anyway
    auto locked = Load(*bag, std::string(kBag) + "\\locked\\f");
    ASSERT_TRUE(locked);
    EXPECT_EQ(JsonInt(locked->Heads, "RspCode"), 505);
  }
}

// Covers two failures: a size refused up front, which ends the connection, and a write that fails
// midway, which shows only in the answer to the end command.
TEST_F(FileServerTest, AFailedWriteFailsTheBag) {
  Files->SetMaxFileSize(1 << 20);
  auto bag = OpenBag();
  ASSERT_TRUE(bag);
  // Over the service's bound: refused and closed before any byte is taken.
  bag->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\big"}}, Bytes((1 << 20) + 1, 6));
  EXPECT_TRUE(bag->ReadPacketOf("FileUpLoadServerError", 8000));
  EXPECT_TRUE(bag->WaitClosed(8000));
  // The bag goes with the closed connection. Waiting for that also frees the id for the second
  // half.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder()); }, 15000));

  // A write the system refuses (a file-size limit of the process) is reported at the end.
  Files->SetMaxFileSize(2147483647);
  auto up = OpenBag();
  ASSERT_TRUE(up);
  // By default this signal ends the process. Ignored, it lets the write past the limit return an
  // error that the service can report.
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges. The 1
  // MiB upload crosses 256 KiB partway through.
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  up->SendPacket("FileUpLoad", {{"FNM", std::string(kBag) + "\\f"}}, Bytes(1 << 20, 7));
  up->SendPacket("FileUpLoadEnd", TJson::object());
  auto end = up->ReadPacketOf("FileUpLoadEndRsp", 15000);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and signal handling belong to the whole process, so both are restored before the next
  // assertion can leave the test.
  std::signal(SIGXFSZ, old);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Heads["OK"], false);
  // An end answered with false does not keep the bag: it is removed like an unfinished one.
  up.reset();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(BagFolder()); }, 15000));
}

// Sizes of the files below Root whose names hold ':' (uploads not whole yet) and of the others.
std::pair<std::vector<int64_t>, std::vector<std::string>> FilesBelow(const std::string& Root) {
  std::pair<std::vector<int64_t>, std::vector<std::string>> out;
  // The service changes the tree during the walk, so errors go into codes instead of being thrown.
  // An error of the walk ends it with what was found so far.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from the walk's own code, so that a file vanishing between two steps does not
    // stop the loop.
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const std::string name = it->path().filename().string();
    if (name.find(':') != std::string::npos)
      out.first.push_back(static_cast<int64_t>(it->file_size(e2)));
    else
      out.second.push_back(name);
  }
  return out;
}

// An upload takes its name only when its content is whole: until then the name is not found,
// not listed and not counted, and an upload cut short leaves nothing behind.
TEST_F(FileServerTest, AnUploadIsSeenOnlyWhole) {
  const std::string pic = Bytes(100000, 10);
  // The content ends the wire text, so this cuts off its last Content - Sent bytes: with 100000
  // and 3000, the final 97000 are held back and can be sent later as they are.
  auto half = [](const std::string& Wire, size_t Content, size_t Sent) { return Wire.substr(0, Wire.size() - Content + Sent); };
  // Asks for a name that does not exist just to get the ticket accepted; the loads further down
  // then need none.
  auto reader = Open(Pictures->ListenPort(), "FileLoad", {{"FileName", "nothing123"}});
  ASSERT_TRUE(reader->ReadPacketOf("FileLoadRsp", 8000));

  // A picture of 100 000 bytes, 3 000 of them sent.
  auto up = TTextPacketClient::Connect(Pictures->ListenPort());
  ASSERT_TRUE(
      up->Send(half(TextPacketBytes("SimpleFileUpload", WithTicket({{"FileName", "PICHALF0001"}}), pic), pic.size(), 3000)));
  // One part file of exactly 3000 bytes proves that the service has taken what was sent, so the
  // 404 below is not merely an upload that has yet to arrive.
  ASSERT_TRUE(WaitFor([&] { return FilesBelow(Pictures->PictureRoot()).first == std::vector<int64_t>{3000}; }));
  auto l = Load(*reader, "PICHALF0001");
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 404);
  EXPECT_TRUE(l->Content.empty());
  // The rest arrives: the picture is whole under its name.
  ASSERT_TRUE(up->Send(pic.substr(3000)));
  auto r = up->ReadPacketOf("SimpleFileUploadResponse", 8000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "code"), 200);
  l = Load(*reader, "PICHALF0001");
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 200);
  EXPECT_TRUE(l->Content == pic);
  // Cut short: neither the name nor its part file stays.
  auto cut = TTextPacketClient::Connect(Pictures->ListenPort());
  ASSERT_TRUE(
      cut->Send(half(TextPacketBytes("SimpleFileUpload", WithTicket({{"FileName", "PICCUT00001"}}), pic), pic.size(), 3000)));
  ASSERT_TRUE(WaitFor([&] { return FilesBelow(Pictures->PictureRoot()).first == std::vector<int64_t>{3000}; }));
  cut.reset();
  EXPECT_TRUE(WaitFor([&] { return FilesBelow(Pictures->PictureRoot()).first.empty(); }, 15000));
  // The finished picture is still there, so cleaning up removed the part file alone.
  EXPECT_EQ(FilesBelow(Pictures->PictureRoot()).second, std::vector<std::string>{"PICHALF0001"});
  l = Load(*reader, "PICCUT00001");
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 404);

  // A bag's file the same way.
  auto bag = OpenBag();
  ASSERT_TRUE(bag);
  const std::string f = std::string(kBag) + "\\f.bin";
  // No ticket here, because opening the bag has already brought it.
  ASSERT_TRUE(bag->Send(half(TextPacketBytes("FileUpLoad", {{"FNM", f}}, pic), pic.size(), 3000)));
  ASSERT_TRUE(WaitFor([&] { return FilesBelow(Files->BagRoot()).first == std::vector<int64_t>{3000}; }));
  // A second connection looks in from outside while the owner's upload stands still.
  auto down = Open(Files->ListenPort(), "DirList", {{"Dir", std::string(kBag) + "\\"}});
  auto list = down->ReadPacketOf("DirListRsp", 8000);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Content, "[]");
  down->SendPacket("FSGet", TJson::object(), TJson::array({{{"NM", std::string(kBag) + "\\"}, {"DR", true}}}).dump());
  auto size = down->ReadPacketOf("FSRsp", 8000);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Heads["TotalSize"], 0);
  l = Load(*down, f);
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 404);
  // The held-back bytes complete the upload packet, so the end command behind them starts a fresh
  // packet.
  ASSERT_TRUE(bag->Send(pic.substr(3000)));
  bag->SendPacket("FileUpLoadEnd", TJson::object());
  auto end = bag->ReadPacketOf("FileUpLoadEndRsp", 8000);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Heads["OK"], true);
  l = Load(*down, f);
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 200);
  EXPECT_TRUE(l->Content == pic);
  EXPECT_TRUE(FilesBelow(Files->BagRoot()).first.empty());
}

TEST_F(FileServerTest, PicturesAreStoredOnce) {
  const std::string pic = Bytes(200000, 8);
  auto c = Open(Pictures->ListenPort(), "SimpleFileUpload", {{"User", "1002"}, {"FileName", "PIC0123456.png"}}, pic);
  auto r = c->ReadPacketOf("SimpleFileUploadResponse", 8000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "code"), 200);
  // A name already taken is refused even with different content, and the connection is closed.
  c->SendPacket("SimpleFileUpload", {{"FileName", "PIC0123456.png"}}, "other");
  r = c->ReadPacketOf("SimpleFileUploadResponse", 8000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "code"), 402);
  EXPECT_TRUE(c->WaitClosed(8000));
  auto d = Open(Pictures->ListenPort(), "FileLoad", {{"FileName", "PIC0123456.png"}, {"Offset", 100}});
  auto l = d->ReadPacketOf("FileLoadRsp", 8000);
  ASSERT_TRUE(l);
  EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 200);
  // The bytes come from the first upload, so the refused one replaced nothing.
  EXPECT_TRUE(l->Content == pic.substr(100));
  for (const char* bad : {"PIC01234", "abcd....sentinel", "../../../sentinel"}) {
    SCOPED_TRACE(bad);
    d->SendPacket("FileLoad", {{"FileName", bad}});
    l = d->ReadPacketOf("FileLoadRsp", 8000);
    ASSERT_TRUE(l);
    EXPECT_EQ(JsonInt(l->Heads, "RspCode"), 404);
    // A refused upload closes its connection, hence a new one for each name, while d goes on after
    // its 404 answers.
    auto u = Open(Pictures->ListenPort(), "SimpleFileUpload", {{"FileName", bad}}, "evil");
    auto a = u->ReadPacketOf("SimpleFileUploadResponse", 8000);
    ASSERT_TRUE(a);
    EXPECT_EQ(JsonInt(a->Heads, "code"), 402);
  }
  // Changed on the running service; the picture below is one byte over the bound.
  Pictures->SetMaxFileSize(1000);
  auto big = Open(Pictures->ListenPort(), "SimpleFileUpload", {{"FileName", "PICBIG12345"}}, Bytes(1001, 9));
  auto a = big->ReadPacketOf("SimpleFileUploadResponse", 8000);
  ASSERT_TRUE(a);
  EXPECT_EQ(JsonInt(a->Heads, "code"), 402);
  EXPECT_TRUE(big->WaitClosed(8000));
  // The name itself is valid and resolves to a path, so value() holds one; it is the file that
  // must be absent.
  EXPECT_FALSE(fs::exists(FilePaths::PictureFile(Pictures->PictureRoot(), "PICBIG12345").value()));
}

}  // namespace
