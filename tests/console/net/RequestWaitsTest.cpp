// The request task's real waits, once: a server whose listener never accepts (the connect
// wait, 8 s) and one that accepts and never answers (the 30 s time-out), side by side.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "ConsoleTestUtil.h"
#include "RequestTestUtil.h"
#include "ScriptedServer.h"

using namespace corlane;

namespace {

using Clock = std::chrono::steady_clock;

/// A listener whose accept queue (backlog 0) is full, so further connects hang.
class TFullListener {
 public:
  TFullListener() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListener, 0) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen failed");
    Port = ntohs(a.sin_port);
    // Fill the queue: connect until one attempt does not complete.
    for (;;) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      FFillers.push_back(s);
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{s, POLLOUT, 0};
      if (::poll(&p, 1, 500) == 0) break;
      if (FFillers.size() > 16) throw std::runtime_error("the accept queue does not fill");
    }
  }
  ~TFullListener() {
    for (int s : FFillers) ::close(s);
    ::close(FListener);
  }
  int Port = 0;

 private:
  int FListener = -1;
  std::vector<int> FFillers;
};

TEST(ConsoleRequestWaits, TheConnectWaitAndTheAnswerTimeOut) {
  TConsoleNetSettings s = TestSettings();
  s.ConnectTimeOut = 8000;
  s.BoxSweepInterval = 1000;
  {
    TConsoleNetRuntime rt(s, false);
    TScriptedServer silent;
    TFullListener full;
    TTestPage connecting, waiting;
    Clock::time_point connectOver, answerOver;
    connecting.OnAnswer = [&](TIMPacket*) { connectOver = Clock::now(); };
    waiting.OnAnswer = [&](TIMPacket*) { answerOver = Clock::now(); };
    const auto start = Clock::now();
    connecting.Send("GetID", TJson::object(), full.Port, 30000);
    waiting.Send("GetID", {{"Act", "silence"}}, silent.Port(), 30000);
    // The connect wait ends the first well before the request's own 30 s could.
    ASSERT_TRUE(WaitForEvents([&] { return connecting.Answers.size() == 1; }, 25000));
    ASSERT_TRUE(WaitForEvents([&] { return waiting.Answers.size() == 1; }, 45000));
    EXPECT_EQ(connecting.Last(), nullptr);
    EXPECT_EQ(waiting.Last(), nullptr);
    const auto connectMs = std::chrono::duration_cast<std::chrono::milliseconds>(connectOver - start).count();
    const auto answerMs = std::chrono::duration_cast<std::chrono::milliseconds>(answerOver - start).count();
    EXPECT_GE(connectMs, 8000);
    EXPECT_GE(answerMs, 30000);
    RunEventsFor(200);
    EXPECT_EQ(connecting.Answers.size(), 1u);
    EXPECT_EQ(waiting.Answers.size(), 1u);
  }
  ExpectNothingLive();
}

}  // namespace
