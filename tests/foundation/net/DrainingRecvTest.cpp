// The draining receive: data after a short read still arrives, a full read goes on at once,
// the end of the stream, a close under a pending receive, and an io_context that goes with one.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/write.hpp>
#include <memory>
#include <string>

#include "net/DrainingRecv.h"

namespace {

struct TPair {
  asio::io_context Io;
  asio::ip::tcp::socket Server{Io}, Client{Io};
  TPair() {
    asio::ip::tcp::acceptor a(Io, {asio::ip::make_address("127.0.0.1"), 0});
    Client.connect(a.local_endpoint());
    a.accept(Server);
  }
};

struct TResult {
  bool Done = false;
  asio::error_code Ec;
  size_t N = 0;
};

// Starts a receive into Buf and runs the context until it completes (or nothing is left to run).
TResult RecvOnce(TPair& P, TDrainingRecv& R, char* Buf, size_t Size) {
  TResult r;
  R.Start(Buf, Size, [&r](const asio::error_code& ec, size_t n) { r = {true, ec, n}; });
  P.Io.restart();
  while (!r.Done && P.Io.run_one_for(std::chrono::seconds(5))) {
  }
  return r;
}

TEST(DrainingRecv, ShortReadsFullReadsAndTheEnd) {
  TPair p;
  TDrainingRecv recv(p.Server);
  char buf[16];

  asio::write(p.Client, asio::buffer(std::string("hello")));
  TResult r = RecvOnce(p, recv, buf, sizeof buf);
  ASSERT_TRUE(r.Done);
  EXPECT_FALSE(r.Ec);
  EXPECT_EQ(std::string(buf, r.N), "hello");

  // After the short read the receive waits for readiness: bytes that come later still arrive.
  TResult later;
  recv.Start(buf, sizeof buf, [&later](const asio::error_code& ec, size_t n) { later = {true, ec, n}; });
  p.Io.restart();
  p.Io.poll();
  EXPECT_FALSE(later.Done);
  asio::write(p.Client, asio::buffer(std::string("abc")));
  while (!later.Done && p.Io.run_one_for(std::chrono::seconds(5))) {
  }
  ASSERT_TRUE(later.Done);
  EXPECT_EQ(std::string(buf, later.N), "abc");

  // A full read leaves the rest for the next receive, which takes it at once.
  asio::write(p.Client, asio::buffer(std::string(20, 'x') + "tail"));
  r = RecvOnce(p, recv, buf, sizeof buf);
  EXPECT_EQ(r.N, sizeof buf);
  r = RecvOnce(p, recv, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.N), "xxxxtail");

  // The last bytes and the end come together: the read that takes the bytes is not the last.
  asio::write(p.Client, asio::buffer(std::string("bye")));
  p.Client.shutdown(asio::socket_base::shutdown_send);
  r = RecvOnce(p, recv, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.N), "bye");
  r = RecvOnce(p, recv, buf, sizeof buf);
  ASSERT_TRUE(r.Done);
  EXPECT_EQ(r.Ec, asio::error::eof);
  EXPECT_EQ(r.N, 0u);
}

TEST(DrainingRecv, CloseUnderAPendingReceiveAborts) {
  TPair p;
  TDrainingRecv recv(p.Server);
  char buf[16];
  TResult r;
  recv.Start(buf, sizeof buf, [&r](const asio::error_code& ec, size_t n) { r = {true, ec, n}; });
  p.Io.poll();
  EXPECT_FALSE(r.Done);
  p.Server.close();
  p.Io.restart();
  p.Io.run_for(std::chrono::seconds(5));
  ASSERT_TRUE(r.Done);
  EXPECT_EQ(r.Ec, asio::error::operation_aborted);
}

TEST(DrainingRecv, AContextGoingWithAPendingReceiveFreesItsHandlerUnrun) {
  auto alive = std::make_shared<int>(0);
  bool ran = false;
  {
    TPair p;
    TDrainingRecv recv(p.Server);
    char buf[16];
    recv.Start(buf, sizeof buf, [keep = alive, &ran](const asio::error_code&, size_t) { ran = true; });
    p.Io.poll();
    EXPECT_EQ(alive.use_count(), 2);
  }
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_FALSE(ran);
}

}  // namespace
