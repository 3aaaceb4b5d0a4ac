#pragma once
// TScriptedServer: a loopback server for the request tests and the bench. It reads text
// packets and does what each request's head "Act" says:
//   (none)       "Response", ResponseNo 200, the request's "Request-Session", the content echoed;
//   "delay"      the same after head "Ms" milliseconds;
//   "silence"    nothing;         "close"     closes the connection;
//   "redirect"   ResponseNo 302 to 127.0.0.1 and head "To" (with "CloseConnection" from "Close"),
//                unless "To" is this server;       "loop"  ResponseNo 302 to this server itself;
//   "closeconn"  the answer with "CloseConnection": true, then closes;
//   "zip"        head "Size" bytes, zlib-compressed and marked "ZIP" (and closes after it, with
//                "CloseConnection", when "Close" is "true");
//   "twice"      the answer twice (the second comes unasked);  "trail"  the answer and one byte more;
//   "cut"        the first head "Bytes" bytes of the answer, then closes;
//   "login"      ResponseNo 200 and a "Token" when "PassWord" is "right", else ResponseNo -1.
// With SetHeadsLimit a heads line over the limit closes the connection, as the manager does.
// A command given an answer with AnswerCommand gets it as content (no "Act" needed).
// Every answer carries "Conn" (the connection's number, from 1) and "HadToken".
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/SuperObjectEx.h"

class TScriptedServer {
 public:
  static constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";

  /// Listens on 127.0.0.1:Port (0: a free port) on a thread of its own.
  explicit TScriptedServer(uint16_t Port = 0);
  ~TScriptedServer();
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  uint16_t Port() const { return FPort; }
  /// Connections accepted so far, open now; requests read.
  int Accepted() const { return FAccepted.load(); }
  int Open() const { return FOpen.load(); }
  int Requests() const { return FRequests.load(); }
  /// The heads of every request read, in order.
  std::vector<TJson> Seen() const;

  /// Requests of command Cmd are answered with Content (ResponseNo 200) from now on. Any thread.
  void AnswerCommand(const std::string& Cmd, std::string Content);
  /// A heads line longer than Bytes closes its connection unread (0: no limit). Before requests.
  void SetHeadsLimit(size_t Bytes) { FHeadsLimit.store(Bytes); }

  /// Stops listening and closes every connection; returns when done.
  void Stop();
  /// Listens again on the same port.
  void Start();

  struct TSession;

 private:
  friend struct TSession;
  void Accept();
  void OnRequest(const std::shared_ptr<TSession>& S, const std::string& Cmd, TJson Heads, std::string Content);

  asio::io_context FIo;
  std::optional<asio::ip::tcp::acceptor> FAcceptor;
  std::set<std::shared_ptr<TSession>> FSessions;  // io thread only
  uint16_t FPort = 0;
  std::atomic<int> FAccepted{0}, FOpen{0}, FRequests{0};
  std::atomic<size_t> FHeadsLimit{0};
  mutable std::mutex FLock;
  std::vector<TJson> FSeen;
  std::map<std::string, std::string> FAnswers;  // command → content
  std::thread FThread;
};
