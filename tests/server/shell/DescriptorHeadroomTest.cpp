// The real `server` program under a descriptor limit of 4096 (prlimit --nofile=4096:4096):
// one address that opens thousands of idle connections takes no more than its share, so a new
// client is still greeted; when many addresses fill every descriptor the process lets
// connections take, a new client is closed at once instead of waiting unanswered, the log says
// why, and clients are greeted again once the flood is gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "FreePort.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "WaitFor.h"

namespace {
constexpr long long kLimit = 4096;

/// A connection from Source (a loopback address) to 127.0.0.1:Port, or -1.
int ConnectFrom(const char* Source, int Port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, Source, &a.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(Port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

enum class TFate { Silent, Greeted, Closed };

/// What each of Fds saw first within Ms: bytes, or the end of the stream.
std::vector<TFate> Fates(const std::vector<int>& Fds, int Ms) {
  std::vector<TFate> fate(Fds.size(), TFate::Silent);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    std::vector<pollfd> wait;
    std::vector<size_t> at;
    for (size_t i = 0; i < Fds.size(); ++i)
      if (fate[i] == TFate::Silent) {
        wait.push_back({Fds[i], POLLIN, 0});
        at.push_back(i);
      }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (wait.empty() || left <= 0) break;
    if (::poll(wait.data(), wait.size(), static_cast<int>(left)) <= 0) continue;
    for (size_t k = 0; k < wait.size(); ++k) {
      if (wait[k].revents == 0) continue;
      char c;
      const ssize_t n = ::recv(wait[k].fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      fate[at[k]] = n > 0 ? TFate::Greeted : TFate::Closed;
    }
  }
  return fate;
}

size_t CountOf(const std::vector<TFate>& F, TFate What) {
  size_t n = 0;
  for (TFate f : F) n += f == What;
  return n;
}

/// Count connections from Source; the ones that could not even connect are left out.
std::vector<int> Flood(const char* Source, int Port, int Count) {
  std::vector<int> fds;
  for (int i = 0; i < Count; ++i)
    if (const int s = ConnectFrom(Source, Port); s >= 0) fds.push_back(s);
  return fds;
}

void CloseAll(std::vector<int>& Fds) {
  for (int fd : Fds) ::close(fd);
  Fds.clear();
}

TEST(DescriptorHeadroom, NewClientsAreGreetedOrToldAtOnce) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < 16000) GTEST_SKIP() << "the flood needs 16000 descriptors in the test";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  TempDir keys;
  TServerProgram server(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, InstallTestKeys(keys.path()));
  const int port = FreeTcpPort();
  // The flood must stay until the test is done with it: the check deadline waits longer.
  server.WriteFile("config.ini", "[router]\nport=" + std::to_string(FreeTcpPort()) + "\n[UpdateServer]\nip=.\nport=" +
                                     std::to_string(port) + "\n[Network]\nClientCheckDeadline=600000\n");
  server.DescriptorLimit = kLimit;
  server.Start("update");
  ASSERT_TRUE(server.WaitStarted(60000));

  // One address, more connections than the descriptors: it gets its share, the rest are closed.
  std::vector<int> one = Flood("127.0.0.2", port, 5000);
  ASSERT_GT(one.size(), 4500u);
  const std::vector<TFate> ofOne = Fates(one, 30000);
  EXPECT_EQ(CountOf(ofOne, TFate::Silent), 0u) << "every connection greeted or closed";
  EXPECT_LT(CountOf(ofOne, TFate::Greeted), static_cast<size_t>(kLimit / 4));
  {
    const int fresh = ConnectFrom("127.0.0.1", port);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(Fates({fresh}, 10000)[0], TFate::Greeted) << "a new client from another address is greeted";
    ::close(fresh);
  }

  // Many addresses together fill what the process lets connections have: a new client is told at
  // once. A busy server's kernel may drop some of a flood before it is accepted, so addresses come
  // until the server says it is full, and one more takes what was left; a slot still free then
  // (freed as the flood's closes settle) greets a new client, which keeps it: a few at most.
  std::vector<int> many;
  const int lastAddress = 2 + static_cast<int>(std::min<rlim_t>(58, (own.rlim_cur - 6000) / 600));
  auto floodFrom = [&](int a) {
    std::vector<int> more = Flood(("127.0.0." + std::to_string(a)).c_str(), port, 600);
    EXPECT_EQ(CountOf(Fates(more, 30000), TFate::Silent), 0u);
    many.insert(many.end(), more.begin(), more.end());
  };
  int a = 3;
  for (; a < lastAddress && server.Log().find("closed at once: descriptor") == std::string::npos; ++a) floodFrom(a);
  floodFrom(a);
  {
    std::vector<int> greeted;
    TFate fate = TFate::Greeted;
    while (fate == TFate::Greeted && greeted.size() < 20) {
      const int fresh = ConnectFrom("127.0.0.1", port);
      ASSERT_GE(fresh, 0);
      fate = Fates({fresh}, 10000)[0];
      if (fate == TFate::Greeted)
        greeted.push_back(fresh);
      else
        ::close(fresh);
    }
    EXPECT_EQ(fate, TFate::Closed) << "full: closed at once, not left waiting (" << greeted.size() << " greeted first)";
    CloseAll(greeted);
  }
  const std::string log = server.Log();
  EXPECT_NE(log.find("closed at once: it holds"), std::string::npos);
  EXPECT_NE(log.find("closed at once: descriptor"), std::string::npos);

  // The flood gone, clients are greeted again.
  CloseAll(one);
  CloseAll(many);
  EXPECT_TRUE(WaitFor(
      [&] {
        const int fresh = ConnectFrom("127.0.0.1", port);
        const bool greeted = fresh >= 0 && Fates({fresh}, 2000)[0] == TFate::Greeted;
        if (fresh >= 0) ::close(fresh);
        return greeted;
      },
      30000, 100));
  EXPECT_EQ(server.Stop(), 0);
}
}  // namespace
