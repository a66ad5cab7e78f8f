#pragma once
// RpcServer: accepts TCP (or TLS) connections and runs one RpcSession per
// connection on a pool of threads, each running an event loop of its own;
// the connections are given to the loops in turn. Transport rules:
//   - replies in the order of the requests; a connection's lines go to its
//     session one at a time, while the connection keeps reading, so that a
//     client that has gone is noticed while its request runs;
//   - at most `maxQueuedLines` complete lines (and no more than one past
//     kFreeBufferBytes of them) wait behind the running one; beyond that
//     the server stops reading from that client;
//   - a line longer than the session's lineLimit(maxLine) (a few KiB before
//     a successful login) gets an error -32600, then the connection is
//     closed without the rest being read; so is a line with invalid UTF-8
//     (-32700);
//   - the bytes a connection holds for its lines, beyond a free base of
//     kFreeBufferBytes, are charged to the context's MemoryBudget; a line
//     that cannot get them gets -32600 and the connection is closed;
//   - deadlines, each closing the connection after an error line: no
//     successful login `loginTimeout` after the connection began; a line
//     not complete `lineTimeout` after its first byte (time the server
//     spends on earlier lines of the connection does not count); nothing
//     complete received or sent for `idleTimeout`;
//   - at most `maxConnections` connections, and `maxConnectionsPerAddress`
//     from one client address; one over either limit is closed at once,
//     after a short error line where the transport allows;
//   - a connection whose client has gone (read error, reset, failed write)
//     has its session cancelled and its waiting lines dropped;
//   - a long reply, and a batch's line, go out in pieces while they are
//     written (RpcSession.h); its writer waits while two pieces wait unsent,
//     and a piece that cannot be handed to the connection within
//     `writeTimeout`, or a write the client does not take within it, closes
//     the connection;
//   - a socket's kernel send buffer is kSendBuffer, not the several MiB the
//     kernel would grow it to: what a client does not read stays in the
//     connection's hands, counted (a batch waits for room, the budget sees
//     it), instead of piling up uncounted in the kernel;
//   - replies are charged to the MemoryBudget while they wait to be sent;
//     a connection holding more than kReplyShare bytes of them unsent is
//     read no more until they go;
//   - a failure in the handling of one connection (an exception, std::bad_alloc
//     included) closes that connection only.
// The framing of the lines is in platform/protocol/Protocol.h (Request.h reads them).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/RpcSession.h"

namespace server {

struct ListenOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;       // 0: any free port
  std::string tlsCert, tlsKey;  // both set: TLS 1.2 or later
  std::size_t maxLine = 64u << 20;
  // 0: derived from the descriptor limit (see defaultMaxConnections).
  std::size_t maxConnections = 0;
  // Many offices reach the server through one address: not a small number.
  std::size_t maxConnectionsPerAddress = 256;
  std::size_t maxQueuedLines = 32;
  std::chrono::milliseconds loginTimeout = std::chrono::seconds(10);
  std::chrono::milliseconds lineTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds idleTimeout = std::chrono::minutes(30);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
  int threads = 4;
};

// Bytes of its buffered lines that a connection holds without charging the
// memory budget (the size of its read buffer).
inline constexpr std::size_t kFreeBufferBytes = 64 * 1024;
// What an open connection itself holds (its read buffer, its state) and is
// charged to the memory budget for while it lives.
inline constexpr std::size_t kConnectionBytes = kFreeBufferBytes + 4 * 1024;

// Bytes of unsent replies beyond which a connection is read no more, until
// its client takes them (two pieces of a long reply).
inline constexpr std::size_t kReplyShare = 2 * kDefaultReplyPiece;

// The kernel send buffer of a client's socket (the kernel doubles it):
// a piece of a long reply in flight, enough for the round trips of a LAN.
inline constexpr int kSendBuffer = 128 * 1024;

// The connection limit for a process that may hold `descriptorLimit` open
// descriptors: that limit less a reserve for the database's files and
// sockets, the listening socket and the process's own descriptors.
std::size_t defaultMaxConnections(std::uint64_t descriptorLimit, int threads);

// The protocol side of one connection as the transport drives it; the
// server's is an RpcSession (see RpcSession.h for the contract of each call).
// handleAsync runs off the connection's strand, the other calls on it, so
// cancel, lineLimit and loggedIn must be safe beside a running handleAsync.
class LineSession {
 public:
  virtual ~LineSession() = default;
  virtual void handleAsync(std::string line, RpcSession::Done done) = 0;
  virtual void cancel() = 0;
  virtual std::size_t lineLimit(std::size_t configuredMax) const = 0;
  virtual bool loggedIn() const = 0;
  // The operator logged in ("" before a login), for the log.
  virtual std::string operatorCode() const { return ""; }
  // Given once, before the first line: where a long reply's pieces go while
  // it is written. A session that ignores it answers every line whole.
  virtual void streamRepliesTo(std::shared_ptr<ReplyStream>) {}
};

// Makes the session of a new connection from the client's IP address. Tests
// give their own to inject failures; the server's makes an RpcSession.
using SessionFactory = std::function<std::unique_ptr<LineSession>(ServerContext context, std::string peer)>;

class RpcServer {
 public:
  // Binds and listens. Throws std::runtime_error when the address cannot be
  // used, or when it is not a loopback address and TLS is not configured.
  RpcServer(ServerContext context, ListenOptions options);
  RpcServer(ServerContext context, ListenOptions options, SessionFactory sessions);
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // "127.0.0.1:43121", with the port actually bound.
  std::string address() const;
  std::uint16_t port() const;
  // The connection limit in force (maxConnections, or the derived one).
  std::size_t maxConnections() const;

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
