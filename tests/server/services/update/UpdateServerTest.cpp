// The update service on its own (no router): the challenge, the 50 download slots with their
// waiting line, and "FileLoad" from data/clientupdate with its 304 and its confined names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LogText.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "log/SysLog.h"
#include "net/SvrNetIoWatchor.h"
#include "update/ImUpdateServer.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace fs = std::filesystem;

namespace {
const std::string kKey = std::string(144, 'K');

class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Dir.file("data/clientupdate/sub"));
    std::ofstream(Dir.file("data/clientupdate/orv.exe")) << std::string(100000, 'x') << "end";
    std::ofstream(Dir.file("data/clientupdate/sub/part.dll")) << "part";
    std::ofstream(Dir.file("data/secret")) << "secret";
    Server = std::make_unique<TIMUpdateServer>("127.0.0.1", 0, nullptr, Dir.path() + "/", kKey);
    Server->SetListen("127.0.0.1", 0);
    ASSERT_TRUE(Server->Start());
  }

  /// A client that read its challenge.
  std::unique_ptr<TTextPacketClient> Connect(std::string* Code = nullptr) {
    auto c = TTextPacketClient::Connect(Server->ListenPort());
    auto k = c ? c->ReadPacketOf("ChallengeKey", 8000) : std::nullopt;
    if (!k) return nullptr;
    if (Code) *Code = JsonText(k->Heads, "Code");
    return c;
  }
  /// A client that answered; its first answer ("BeginWork" or "BusyWait") in First.
  std::unique_ptr<TTextPacketClient> Admitted(std::string* First = nullptr) {
    std::string code;
    auto c = Connect(&code);
    if (!c) return nullptr;
    c->SendPacket("ChanllengeRevert", {{"Code", TIMUpdateServer::ChallengeAnswer(code, kKey)}});
    auto p = c->ReadPacket(8000);
    if (!p || (p->Cmd != "BeginWork" && p->Cmd != "BusyWait")) return nullptr;
    if (First) *First = p->Cmd;
    return c;
  }

  TempDir Dir;
  std::unique_ptr<TIMUpdateServer> Server;
};

TEST_F(UpdateServerTest, TheChallengeComesFirst) {
  std::string code;
  auto wrong = Connect(&code);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(code.size(), 38u);
  wrong->SendPacket("ChanllengeRevert", {{"Code", TIMUpdateServer::ChallengeAnswer(code, std::string(144, 'L'))}});
  EXPECT_TRUE(wrong->WaitClosed(8000));
  auto early = Connect();
  ASSERT_TRUE(early);
  early->SendPacket("FileLoad", {{"FileName", "orv.exe"}});
  EXPECT_TRUE(early->WaitClosed(8000));
  auto content = Admitted();
  ASSERT_TRUE(content);
  content->SendPacket("HEAT", TJson::object(), "x");
  EXPECT_TRUE(content->WaitClosed(8000));
  auto heat = Admitted();
  ASSERT_TRUE(heat);
  heat->SendPacket("HEAT", TJson::object());
  EXPECT_TRUE(heat->ReadPacketOf("HEATRSP", 8000));
}

TEST_F(UpdateServerTest, TheFiftyFirstWaitsUntilASlotFrees) {
  std::vector<std::unique_ptr<TTextPacketClient>> working;
  for (int i = 0; i < TIMUpdateServer::MaxWorking; ++i) {
    std::string first;
    working.push_back(Admitted(&first));
    ASSERT_TRUE(working.back());
    ASSERT_EQ(first, "BeginWork") << i;
  }
  std::string first;
  auto waiting = Admitted(&first);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(first, "BusyWait");
  EXPECT_EQ(Server->WaitingCount(), 1u);
  // A waiting client may download as well; it is only told when to start.
  working[7].reset();
  EXPECT_TRUE(waiting->ReadPacketOf("BeginWork", 8000));
  EXPECT_TRUE(WaitFor([&] { return Server->WaitingCount() == 0 && Server->WorkingCount() == 50; }));
  // A waiting client that goes leaves the line.
  auto gone = Admitted(&first);
  ASSERT_TRUE(gone);
  EXPECT_EQ(first, "BusyWait");
  gone.reset();
  EXPECT_TRUE(WaitFor([&] { return Server->WaitingCount() == 0; }));
  working.clear();
  waiting.reset();
  EXPECT_TRUE(WaitFor([&] { return Server->WorkingCount() == 0; }, 15000));
}

TEST_F(UpdateServerTest, AnIdleSlotGoesToTheNextInLine) {
  // A file the client does not read: its answer stays in progress.
  std::ofstream(Dir.file("data/clientupdate/big.bin")) << std::string(32 << 20, 'b');
  Server->SetSlotIdleTime(2000);
  std::vector<std::unique_ptr<TTextPacketClient>> working, waiting;
  std::string first;
  for (int i = 0; i < TIMUpdateServer::MaxWorking; ++i) {
    working.push_back(Admitted(&first));
    ASSERT_TRUE(working.back() && first == "BeginWork") << i;
  }
  working[0]->SendPacket("FileLoad", {{"FileName", "big.bin"}});
  // More in line than there are idle slots: each round frees every idle slot, and only those.
  constexpr int kInLine = 60;
  for (int i = 0; i < kInLine; ++i) {
    waiting.push_back(Admitted(&first));
    ASSERT_TRUE(waiting.back() && first == "BusyWait") << i;
  }
  // Slots that only keep their connection alive go to the first in line; theirs stay open and wait.
  for (int i = 0; i < TIMUpdateServer::MaxWorking - 1; ++i) EXPECT_TRUE(waiting[i]->ReadPacketOf("BeginWork", 15000)) << i;
  for (size_t i = 1; i < working.size(); ++i) {
    EXPECT_TRUE(working[i]->ReadPacketOf("BusyWait", 8000)) << i;
    working[i]->SendPacket("HEAT", TJson::object());
    EXPECT_TRUE(working[i]->ReadPacketOf("HEATRSP", 8000)) << i;
  }
  EXPECT_EQ(Server->WorkingCount(), TIMUpdateServer::MaxWorking);
  // The slot of the download in progress stayed: no round freed all 50.
  const std::string log = ProcessLogText();
  EXPECT_NE(log.find("49 slots without a download for 2000 ms"), std::string::npos);
  EXPECT_EQ(log.find("50 slots without a download"), std::string::npos);
  auto big = working[0]->ReadPacket(30000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Cmd, "FileLoadRsp");
  EXPECT_EQ(big->Content.size(), size_t{32} << 20);
}

TEST_F(UpdateServerTest, FilesComeFromTheUpdateFolderOnly) {
  auto c = Admitted();
  ASSERT_TRUE(c);
  const std::string whole = std::string(100000, 'x') + "end";
  auto load = [&](const TJson& Heads) {
    c->SendPacket("FileLoad", Heads);
    return c->ReadPacketOf("FileLoadRsp", 8000);
  };
  auto r = load({{"FileName", "orv.exe"}, {"Request-Session", {{"n", 3}}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 200);
  EXPECT_EQ(r->Heads["Request-Session"]["n"], 3);
  EXPECT_TRUE(r->Content == whole);
  r = load({{"FileName", "orv.exe"}, {"CttMd5", MD5String(whole)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 304);
  EXPECT_EQ(r->Content, "");
  r = load({{"FileName", "orv.exe"}, {"CttMd5", MD5String("old")}, {"Offset", 100000}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "end");
  // A changed file is digested anew.
  std::ofstream(Dir.file("data/clientupdate/orv.exe")) << "new!";
  r = load({{"FileName", "orv.exe"}, {"CttMd5", MD5String(whole)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "new!");
  struct TCase {
    const char* Name;
    int32_t Code;
    const char* Content;
  } cases[] = {{"sub\\part.dll", 200, "part"},
               {"sub/../sub/part.dll", 200, "part"},
               {"missing", 404, ""},
               {"..\\secret", 404, ""},
               {"sub\\..\\..\\secret", 404, ""},
               {"/etc/passwd", 404, ""},
               {"\\secret", 404, ""},
               {"C:\\secret", 404, ""},
               {"sub", 404, ""},
               {"", 404, ""}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Name);
    r = load({{"FileName", t.Name}});
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonInt(r->Heads, "RspCode"), t.Code);
    EXPECT_EQ(r->Content, t.Content);
  }
}

// An update file is placed by tools/put-update.sh: copied under a part name, which no client
// can ask for, and renamed when whole.
TEST_F(UpdateServerTest, PlacedUpdatesAreServedWholeOnly) {
  const std::string update = std::string(300000, 'u') + "end";
  std::ofstream(Dir.file("new.bin")) << update;
  const std::string put =
      std::string("bash ") + ORV_PUT_UPDATE_SCRIPT + " " + Dir.file("new.bin") + " 'sub\\v2\\orv.exe' " + Dir.path();
  ASSERT_EQ(std::system(put.c_str()), 0);
  auto c = Admitted();
  ASSERT_TRUE(c);
  c->SendPacket("FileLoad", {{"FileName", "sub\\v2\\orv.exe"}});
  auto r = c->ReadPacketOf("FileLoadRsp", 8000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 200);
  EXPECT_TRUE(r->Content == update);
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(Dir.file("data/clientupdate")))
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(e.path().filename().string().find(':'), std::string::npos) << e.path();
    }
  EXPECT_EQ(files, 3u);
  // A part file being written is never served, nor a name the script would not place.
  std::ofstream(Dir.file("data/clientupdate/sub/:part-1-2")) << "half";
  c->SendPacket("FileLoad", {{"FileName", "sub\\:part-1-2"}});
  r = c->ReadPacketOf("FileLoadRsp", 8000);
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonInt(r->Heads, "RspCode"), 404);
  for (const char* bad : {"'../x'", "'/x'", "'a:b'"})
    EXPECT_NE(std::system((std::string("bash ") + ORV_PUT_UPDATE_SCRIPT + " " + Dir.file("new.bin") + " " + bad + " " +
                           Dir.path() + " 2>/dev/null")
                              .c_str()),
              0)
        << bad;
  EXPECT_FALSE(fs::exists(Dir.file("data/x")));
}

}  // namespace

namespace {
TEST_F(UpdateServerTest, ConnectionsAtStopAreFreed) {
  // On the shared engine, which outlives the service, so the watcher lets go of what was closed
  // (connections of the engines of earlier tests may stay watched until the runtime goes).
  const size_t watched = SvrNetIoWatchor().WatchedCount();
  Server = std::make_unique<TIMUpdateServer>("127.0.0.1", 0, &TestEngine(), Dir.path() + "/", kKey);
  Server->SetListen("127.0.0.1", 0);
  ASSERT_TRUE(Server->Start());
  std::vector<std::unique_ptr<TTextPacketClient>> clients;
  for (int i = 0; i < TIMUpdateServer::MaxWorking + 3; ++i) {
    std::string first;
    clients.push_back(Admitted(&first));
    ASSERT_TRUE(clients.back());
    ASSERT_EQ(first, i < TIMUpdateServer::MaxWorking ? "BeginWork" : "BusyWait") << i;
  }
  EXPECT_EQ(Server->WaitingCount(), 3u);
  // The service goes while its clients are still connected: working, waiting and one
  // that has not answered its challenge yet.
  auto unanswered = Connect();
  ASSERT_TRUE(unanswered);
  Server.reset();
  for (auto& c : clients) EXPECT_TRUE(c->WaitClosed(8000));
  EXPECT_TRUE(unanswered->WaitClosed(8000));
  EXPECT_TRUE(WaitFor([&] { return SvrNetIoWatchor().WatchedCount() <= watched; }, 15000))
      << SvrNetIoWatchor().WatchedCount() << " watched, " << watched << " before";
}
}  // namespace
