// Request tasks and their pool against a scripted loopback server: one OnHttpOver per
// request in every case, reuse and expiry of pooled connections, redirects, re-entrant
// handlers, the token, and nothing left alive afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ConsoleTestUtil.h"
#include "RequestTestUtil.h"
#include "ScriptedServer.h"
#include "base/Identifiers.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTaskWorker.h"
#include "console/net/NetConnector.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/SystemHttpConnectionPool.h"
#include "log/SysLog.h"

using namespace corlane;

namespace {

TConsoleNetSettings RequestSettings() {
  TConsoleNetSettings s = TestSettings();
  s.PoolIdleTime = 2000;  // the pool's 10 s and 2 s, scaled by 1/5
  s.PoolSweepInterval = 400;
  s.MaxContentLength = 1 << 20;
  return s;
}

class ConsoleRequest : public ::testing::Test {
 protected:
  void TearDown() override {
    page.reset();
    rt.reset();
    server.reset();
    ExpectNothingLive();
    EXPECT_EQ(TIMHttpTaskWorker::LiveCount(), 0u);
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(AdminToken, "");
  }
  TSystemHttpConnectionPool& Pool() { return rt->Pool(); }
  bool WaitAnswers(size_t n, int TimeoutMs = 20000) {
    return WaitForEvents([&] { return page->Answers.size() >= n; }, TimeoutMs);
  }

  int fds = (SysLog().LogByTime("[test] " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())),
             OpenFdCount());  // the log file is open before counting
  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(RequestSettings(), false);
  std::unique_ptr<TScriptedServer> server = std::make_unique<TScriptedServer>();
  std::unique_ptr<TTestPage> page = std::make_unique<TTestPage>();
};

TEST_F(ConsoleRequest, AnAnswerComesOnceAndItsConnectionIsPooled) {
  TJson heads = {{"a", "b"}};
  PutRequestSessionInt(heads, "CurrProcessState", 3);
  page->Send("GetID", heads, server->Port(), 30000, "body");
  ASSERT_TRUE(WaitAnswers(1));
  TIMPacket* p = page->Last();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(JsonInt(p->Heads(), "ResponseNo"), 200);
  EXPECT_EQ(GetRequestSessionInt(p->Heads(), "CurrProcessState"), 3);
  EXPECT_EQ(p->Content()->ToString(), "body");
  EXPECT_EQ(Pool().Count(), 1u);
  RunEventsFor(100);
  EXPECT_EQ(page->Answers.size(), 1u);
}

TEST_F(ConsoleRequest, PortZeroRaisesNoEventAtAll) {
  page->Send("GetID", TJson::object(), 0, 100);
  RunEventsFor(400);
  EXPECT_TRUE(page->Answers.empty());
  EXPECT_EQ(server->Accepted(), 0);
}

TEST_F(ConsoleRequest, OfTwoRequestsInARowOnlyTheSecondAnswers) {
  page->Send("First", {{"Act", "delay"}, {"Ms", 300}}, server->Port());
  page->Send("Second", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(JsonText(page->Last()->Heads(), "Cmd"), "Second");
  ASSERT_TRUE(WaitForEvents([&] { return server->Requests() == 2 && Pool().Count() == 2; }));
  RunEventsFor(100);
  EXPECT_EQ(page->Answers.size(), 1u);
}

TEST_F(ConsoleRequest, FailuresGiveOneNil) {
  struct TCase {
    const char* name;
    TJson heads;
    int timeout;
  };
  const std::vector<TCase> cases = {
      {"closed before an answer", {{"Act", "close"}}, 30000},
      {"silent past the time-out", {{"Act", "silence"}}, 300},
      {"an answer over the content bound", {{"Act", "zip"}, {"Size", (1 << 20) + 1}}, 30000},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    page->Answers.clear();
    page->Send("X", tc.heads, server->Port(), tc.timeout);
    ASSERT_TRUE(WaitAnswers(1));
    EXPECT_EQ(page->Last(), nullptr);
    RunEventsFor(100);
    EXPECT_EQ(page->Answers.size(), 1u);
  }
  page->Answers.clear();
  page->Send("X", TJson::object(), FreeTcpPort());  // nobody listens
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(page->Last(), nullptr);
}

TEST_F(ConsoleRequest, AConnectionClosedBeforeItsAnswerEndsTheRequestAtOnce) {
  // The server closes with the request partly unread (its heads line over the limit), while
  // the console may still be writing: the nil comes with the close, long before the time-out.
  server->SetHeadsLimit(1024);
  struct TCase {
    const char* name;
    size_t headsBytes;
    size_t contentBytes;
    bool pooled;
  };
  const std::vector<TCase> cases = {
      {"heads just over the limit", 2048, 0, false},
      {"heads of 4 MB", 4 << 20, 0, false},
      {"heads over the limit and 8 MB of content", 2048, 8 << 20, false},
      {"heads over the limit on a pooled connection", 2048, 0, true},
      {"heads of 4 MB on a pooled connection", 4 << 20, 0, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    page->Answers.clear();
    if (tc.pooled) {
      page->Send("Warm", TJson::object(), server->Port());
      ASSERT_TRUE(WaitAnswers(1));
      ASSERT_EQ(Pool().Count(), 1u);
      page->Answers.clear();
    }
    page->Send("Long", {{"Pad", std::string(tc.headsBytes, 'h')}}, server->Port(), 60000, std::string(tc.contentBytes, 'c'));
    ASSERT_TRUE(WaitAnswers(1, 15000));
    EXPECT_EQ(page->Last(), nullptr);
    EXPECT_EQ(Pool().Count(), 0u);
    RunEventsFor(100);
    EXPECT_EQ(page->Answers.size(), 1u);
  }
  // The next request opens a new connection and is answered.
  page->Answers.clear();
  page->Send("Short", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  ASSERT_NE(page->Last(), nullptr);
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 6);
}

TEST_F(ConsoleRequest, AnAnswerCutShortByTheCloseEndsTheRequestAtOnce) {
  // The request's content (echoed) makes an answer of about 100 KB; it is cut in its
  // command line, its heads line, or its content.
  const std::string content(100000, 'c');
  for (const int bytes : {0, 5, 30, 200, 50000, 99999}) {
    SCOPED_TRACE(bytes);
    page->Answers.clear();
    page->Send("Cut", {{"Act", "cut"}, {"Bytes", bytes}}, server->Port(), 60000, content);
    ASSERT_TRUE(WaitAnswers(1, 15000));
    EXPECT_EQ(page->Last(), nullptr);
    EXPECT_EQ(Pool().Count(), 0u);
  }
  RunEventsFor(100);
  EXPECT_EQ(page->Answers.size(), 1u);
}

TEST_F(ConsoleRequest, ALateAnswerRaisesNothingAndItsConnectionIsStillPooled) {
  page->Send("Slow", {{"Act", "delay"}, {"Ms", 600}}, server->Port(), 200);
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(page->Last(), nullptr);
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 1; }));
  EXPECT_EQ(page->Answers.size(), 1u);
}

TEST_F(ConsoleRequest, ARedirectSendsTheSameRequestOnWithItsContent) {
  TScriptedServer target;
  for (bool close : {false, true}) {
    SCOPED_TRACE(close);
    page->Answers.clear();
    auto* p = new TIMPacket();
    p->SetCmd("Upload");
    p->Heads() = {{"Act", "redirect"}, {"To", target.Port()}, {"Close", close ? "true" : "false"}};
    auto s = std::make_unique<TTempFileStream>();
    s->Write("streamed content", 16);
    p->SetContentStream(std::move(s));
    page->Task->Request("127.0.0.1", server->Port(), p, 30000);
    p->Release();
    ASSERT_TRUE(WaitAnswers(1));
    ASSERT_NE(page->Last(), nullptr);
    EXPECT_EQ(JsonInt(page->Last()->Heads(), "ResponseNo"), 200);
    EXPECT_EQ(page->Last()->Content()->ToString(), "streamed content");
  }
  // The target served both; its connection went back to the pool. The first server's
  // connection was pooled after the first redirect and closed by the second.
  EXPECT_EQ(target.Requests(), 2);
  EXPECT_EQ(target.Accepted(), 1);
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 1 && server->Open() == 0; }));
}

TEST_F(ConsoleRequest, AServerThatRedirectsForEverIsLeftAfterTheTimeOut) {
  page->Send("Loop", {{"Act", "loop"}}, server->Port(), 300);
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(page->Last(), nullptr);
  ASSERT_TRUE(WaitForEvents([&] { return TIMHttpTaskWorker::LiveCount() == 0; }));
  const int asked = server->Requests();
  RunEventsFor(100);
  EXPECT_EQ(server->Requests(), asked);
}

TEST_F(ConsoleRequest, PooledConnectionsAreReusedWithinTheIdleTimeAndSweptAfter) {
  // The pool's clock runs ahead of the connections' by what the test adds: 10 s of idle time
  // pass when the test says, however slow the machine.
  auto ahead = std::make_shared<std::atomic<int64_t>>(0);
  TConsoleNetSettings s = RequestSettings();
  s.PoolIdleTime = 10000;
  s.PoolClock = [ahead] { return GetTickMs() + ahead->load(); };
  page.reset();
  rt.reset();
  rt = std::make_unique<TConsoleNetRuntime>(s, false);
  page = std::make_unique<TTestPage>();
  page->Send("A", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  ahead->store(5000);
  Pool().Sweep();
  EXPECT_EQ(Pool().Count(), 1u);
  page->Send("B", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(2));
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 1);
  EXPECT_EQ(server->Accepted(), 1);
  ahead->store(10001);  // idle for longer than 10 s: the next sweep of the timer closes it
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 0; }));
  page->Send("C", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(3));
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 2);
}

TEST_F(ConsoleRequest, CloseConnectionDeliversAfterTheCloseAndTheNextRequestConnectsAnew) {
  page->Send("A", {{"Act", "closeconn"}}, server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  ASSERT_NE(page->Last(), nullptr);
  EXPECT_EQ(Pool().Count(), 0u);
  page->Send("B", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(2));
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 2);
}

TEST_F(ConsoleRequest, NoDeadPooledConnectionIsHandedOut) {
  page->Send("A", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  ASSERT_EQ(Pool().Count(), 1u);
  // The server restarts: the pooled connection learns of the close and leaves the pool.
  server->Stop();
  server->Start();
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 0; }));
  page->Send("B", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(2));
  ASSERT_NE(page->Last(), nullptr);
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 2);
  // A byte that comes unasked on a pooled connection removes it.
  page->Send("C", {{"Act", "twice"}}, server->Port());
  ASSERT_TRUE(WaitAnswers(3));
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 0 && server->Open() == 0; }));
  page->Send("D", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(4));
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 3);
  // So does a byte that came with the answer.
  page->Send("E", {{"Act", "trail"}}, server->Port());
  ASSERT_TRUE(WaitAnswers(5));
  ASSERT_TRUE(WaitForEvents([&] { return Pool().Count() == 1; }));
  page->Send("F", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(6));
  ASSERT_NE(page->Last(), nullptr);
  EXPECT_EQ(JsonInt(page->Last()->Heads(), "Conn"), 4);
  ASSERT_TRUE(WaitForEvents([&] { return server->Open() == 1; }));
}

TEST_F(ConsoleRequest, ZipAnswersArriveInflated) {
  page->Send("Z", {{"Act", "zip"}, {"Size", 20000}}, server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  ASSERT_NE(page->Last(), nullptr);
  EXPECT_EQ(page->Last()->Content()->ToString(), std::string(20000, 'z'));
  EXPECT_EQ(JsonText(page->Last()->Heads(), "Content-Encoding"), "");
}

TEST_F(ConsoleRequest, AZipAnswerWhoseConnectionClosesAfterItStillArrives) {
  // The answer is whole; the close comes while it is being inflated.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    page->Answers.clear();
    page->Send("Z", {{"Act", "zip"}, {"Size", 1 << 20}, {"Close", "true"}}, server->Port());
    ASSERT_TRUE(WaitAnswers(1));
    ASSERT_NE(page->Last(), nullptr);
    EXPECT_EQ(page->Last()->ContentSize(), 1 << 20);
    EXPECT_EQ(Pool().Count(), 0u);
  }
}

TEST_F(ConsoleRequest, HandlersMayRequestResetOrDeleteTheTaskOrThePage) {
  // A chain: each answer asks again, three times.
  int asked = 1;
  page->OnAnswer = [&](TIMPacket*) {
    if (asked < 3) {
      ++asked;
      page->Send("Again", TJson::object(), server->Port());
    }
  };
  page->Send("Again", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(3));
  RunEventsFor(50);
  EXPECT_EQ(page->Answers.size(), 3u);

  // Reset inside the handler, then delete the task inside the next one.
  page->OnAnswer = [&](TIMPacket*) { page->Task->Reset(); };
  page->Send("R", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(4));
  page->OnAnswer = [&](TIMPacket*) {
    delete page->Task;
    page->Task = nullptr;
  };
  page->Send("D", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(5));
  EXPECT_EQ(page->Task, nullptr);

  // The page itself goes inside its handler.
  auto* other = new TTestPage();
  bool called = false;
  other->OnAnswer = [&](TIMPacket*) {
    called = true;
    delete other;
  };
  other->Send("P", TJson::object(), server->Port());
  ASSERT_TRUE(WaitForEvents([&] { return called; }));
  RunEventsFor(50);
}

TEST_F(ConsoleRequest, ATaskDeletedWhileWaitingDropsItsAnswer) {
  auto* other = new TTestPage();
  other->Send("Slow", {{"Act", "delay"}, {"Ms", 200}}, server->Port());
  delete other;
  ASSERT_TRUE(WaitForEvents([&] { return server->Requests() == 1 && Pool().Count() == 1; }));
}

TEST_F(ConsoleRequest, TheTokenRoad) {
  page->Send("GetID", TJson::object(), server->Port());
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_EQ(page->Last()->Heads()["HadToken"], false);

  page->Send("LogIn", {{"Act", "login"}, {"PassWord", "wrong"}}, server->Port());
  ASSERT_TRUE(WaitAnswers(2));
  EXPECT_EQ(AdminToken, "");

  std::string tokenInHandler;
  page->OnAnswer = [&](TIMPacket*) { tokenInHandler = AdminToken; };
  page->Send("LogIn", {{"Act", "login"}, {"PassWord", "right"}}, server->Port());
  ASSERT_TRUE(WaitAnswers(3));
  EXPECT_EQ(tokenInHandler, TScriptedServer::kToken);
  page->OnAnswer = nullptr;

  TScriptedServer target;
  page->Send("GetID", {{"Act", "redirect"}, {"To", target.Port()}}, server->Port());
  ASSERT_TRUE(WaitAnswers(4));
  EXPECT_EQ(page->Last()->Heads()["HadToken"], true);
  ASSERT_EQ(target.Seen().size(), 1u);
  EXPECT_EQ(JsonText(target.Seen()[0], "Token"), TScriptedServer::kToken);

  // Sending "LogIn" clears it, and the login itself never carries one.
  page->Send("LogIn", {{"Act", "login"}, {"PassWord", "wrong"}, {"Token", "stale"}}, server->Port());
  EXPECT_EQ(AdminToken, "");
  ASSERT_TRUE(WaitAnswers(5));
  const auto seen = server->Seen();
  for (const auto& h : seen)
    if (JsonText(h, "Act") == "login") {
      EXPECT_FALSE(h.contains("Token"));
    }
  EXPECT_EQ(JsonText(seen[0], "Token"), "");
  EXPECT_EQ(JsonText(seen[3], "Token"), TScriptedServer::kToken);
}

}  // namespace
