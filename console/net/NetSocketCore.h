#pragma once
// The socket of one connection and the strand that every operation on it runs on.
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

namespace corlane {

struct TNetSocketCore {
  /// Takes the connected descriptor (closed with the core).
  TNetSocketCore(asio::io_context& Io, int Fd);
  asio::strand<asio::io_context::executor_type> Strand;
  asio::ip::tcp::socket Socket;
};

}  // namespace corlane
