#pragma once
// RpcServer: accepts TCP (or TLS) connections and runs one RpcSession per
// connection on a pool of threads. Transport rules:
//   - one request line at a time per connection, replies in order;
//   - a line longer than `maxLine` bytes gets an error -32600, then the
//     connection is closed; so is a line with invalid UTF-8 (-32700);
//   - a connection idle (nothing read or written) longer than `idleTimeout`
//     gets an error and is closed;
//   - a client that misbehaves or disconnects affects no other client.
// The framing of the lines is in Request.h.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/RpcSession.h"

namespace server {

struct ListenOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;          // 0: any free port
  std::string tlsCert, tlsKey;     // both set: TLS 1.2 or later
  std::size_t maxLine = 64u << 20;
  std::chrono::milliseconds idleTimeout = std::chrono::minutes(30);
  int threads = 4;
};

class RpcServer {
 public:
  // Binds and listens. Throws std::runtime_error when the address cannot be
  // used, or when it is not a loopback address and TLS is not configured.
  RpcServer(ServerContext context, ListenOptions options);
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // "127.0.0.1:43121", with the port actually bound.
  std::string address() const;
  std::uint16_t port() const;

  // Serves until stop() is called (from any thread, or a signal handler
  // installed by the caller through stopOnSignals).
  void run();
  void stop();
  // SIGINT and SIGTERM stop the server.
  void stopOnSignals();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
