/*
 * Accepts TCP connections, plain or TLS, and spreads them in turn over one event loop per thread.
 * The constructor picks the address, loads the certificate, binds and queues the first accept;
 * nothing is served until run() drives the loops. Each accepted socket passes the connection
 * counts and is then either handed to a Connection with a session of its own or refused.
 * Accepting, refusing and stopping share state without locks because they run on the acceptor's
 * strand. stop() ends all loops, which lets run() return.
 */
#include "server/RpcServer.h"

// Must stand before the asio headers: it selects asio without Boost, where asio::error_code is
// std::error_code.
#define ASIO_STANDALONE 1
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/Connection.h"
#include "server/ConnectionCounts.h"
#include "server/Request.h"

namespace server {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Derives how many connections fit in the descriptor limit. With a limit of 1024 and 4 threads the
// reserve is 64 + 16 = 80, and 944 connections remain.
std::size_t defaultMaxConnections(std::uint64_t descriptorLimit, int threads) {
  // Capped at 1048576, so that a huge limit does not become an equally huge connection count.
  const std::uint64_t limit = std::min<std::uint64_t>(descriptorLimit, 1u << 20);
  // Standard streams, the listening socket, the event loop's own descriptors,
  // and a few files per database connection (SQLite: database, journal,
  // shared memory), with room to spare.
  const std::uint64_t reserve = 64 + 4 * static_cast<std::uint64_t>(std::max(1, threads));
  // When the reserve would eat half of the limit or more, half is given to connections instead: a
  // limit of 100 with 4 threads gives 50. This branch also keeps the subtraction from going below
  // zero, and the result is at least 1.
  if (limit > 2 * reserve) return static_cast<std::size_t>(limit - reserve);
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, limit / 2));
}

namespace {

// Reads the soft limit, the one the kernel enforces. A failed call or an unlimited setting gives
// the same 1048576 at which defaultMaxConnections caps.
std::uint64_t descriptorLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return rl.rlim_cur;
}

// The server's session: an RpcSession.
class ProtocolSession final : public LineSession {
 public:
  // An adapter that owns its RpcSession by value and passes each LineSession call to it; it is
  // what the server uses when no session factory is given.
  ProtocolSession(ServerContext context, std::string peer) : session_(context, std::move(peer)) {}
  void handleAsync(std::string line, RpcSession::Done done) override {
    session_.handleAsync(std::move(line), std::move(done));
  }
  void cancel() override { session_.cancel(); }
  std::size_t lineLimit(std::size_t configuredMax) const override { return session_.lineLimit(configuredMax); }
  bool loggedIn() const override { return session_.loggedIn(); }
  std::string operatorCode() const override { return session_.loggedInOperator(); }
  void streamRepliesTo(std::shared_ptr<ReplyStream> stream) override { session_.streamRepliesTo(std::move(stream)); }

 private:
  RpcSession session_;
};

// Turns the configured host into one address: "localhost" is fixed to IPv4 loopback without a
// lookup, a numeric address is parsed, and anything else is resolved, blocking, with the first
// result taken. Throws when nothing resolves.
asio::ip::address resolveHost(const std::string& host) {
  if (host == "localhost") return asio::ip::make_address("127.0.0.1");
  asio::error_code ec;
  auto a = asio::ip::make_address(host, ec);
  if (!ec) return a;
  asio::io_context io;
  tcp::resolver r(io);
  auto results = r.resolve(host, "", ec);
  if (ec || results.empty()) throw std::runtime_error("cannot resolve listen address " + host);
  return results.begin()->endpoint().address();
}

}  // namespace

class RpcServer::Impl {
 public:
  // Throws when the server cannot be set up, so an object that exists is already listening.
  // Clients may connect before run(), but they wait in the system's queue until the loops turn.
  Impl(ServerContext ctx, ListenOptions options, SessionFactory sessions)
      : ctx_(ctx),
        options_(std::move(options)),
        sessions_(sessions ? std::move(sessions)
                           : SessionFactory([](ServerContext c, std::string peer) -> std::unique_ptr<LineSession> {
                               return std::make_unique<ProtocolSession>(c, std::move(peer));
                             })),
        maxConnections_(options_.maxConnections ? options_.maxConnections
                                                : defaultMaxConnections(descriptorLimit(), options_.threads)),
        counts_(maxConnections_, std::max<std::size_t>(1, options_.maxConnectionsPerAddress)),
        loops_(makeLoops(options_.threads)),
        acceptor_(asio::make_strand(*loops_.front())),
        signals_(*loops_.front()) {
    // Without these guards a loop with no connection yet would run out of work and its run() would
    // return at once.
    for (auto& loop : loops_) keep_.emplace_back(loop->get_executor());
    shared_.options = &options_;
    shared_.log = &ctx_.log;
    shared_.memory = ctx_.memory;
    shared_.stopping = stopping_;
    const auto address = resolveHost(options_.host);
    // One of the two files is enough to ask for TLS, so that giving just one ends in the error
    // below and not in a plain listener.
    const bool tls = !options_.tlsCert.empty() || !options_.tlsKey.empty();
    if (!address.is_loopback() && !tls)
      throw std::runtime_error("refusing to listen on " + address.to_string() +
                               " without TLS: give --tls-cert and --tls-key, or listen on 127.0.0.1");
    if (tls) {
      if (options_.tlsCert.empty() || options_.tlsKey.empty())
        throw std::runtime_error("TLS needs both a certificate and a key file");
      ssl_.emplace(asio::ssl::context::tls_server);
      ssl_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                        asio::ssl::context::single_dh_use);
      SSL_CTX_set_min_proto_version(ssl_->native_handle(), TLS1_2_VERSION);
      try {
        ssl_->use_certificate_chain_file(options_.tlsCert);
        ssl_->use_private_key_file(options_.tlsKey, asio::ssl::context::pem);
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot load the TLS certificate or key: ") + e.what());
      }
    }
    tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol());
    // Has to be set before bind; it lets a restarted server take the port while old connections
    // still linger in TIME_WAIT.
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    asio::error_code ec;
    acceptor_.bind(endpoint, ec);
    if (ec)
      throw std::runtime_error("cannot listen on " + endpoint.address().to_string() + ":" +
                               std::to_string(options_.port) + ": " + ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections);
    accept();
  }

  // Reads the bound socket and not the options, so a configured port of 0 shows the port the
  // system chose. IPv6 hosts are bracketed, as in [::1]:8080.
  std::string address() const {
    auto ep = acceptor_.local_endpoint();
    const auto a = ep.address();
    const std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    return host + ":" + std::to_string(ep.port());
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::size_t maxConnections() const { return maxConnections_; }

  void run() {
    // A handler's exception would leave io_context::run; the connections
    // catch their own, and this keeps the server going whatever else throws.
    auto serve = [](asio::io_context& io, const std::function<void(const char*)>& fail) {
      for (;;) {
        try {
          // Returns normally once the loop is stopped. After a handler's exception run() may be
          // called again without restart(), and handlers still queued are kept.
          io.run();
          return;
        } catch (const std::exception& e) {
          fail(e.what());
        } catch (...) {
          fail("unknown exception");
        }
      }
    };
    const std::function<void(const char*)> fail = [this](const char* what) { logFailure(what); };
    std::vector<std::thread> threads;
    // The calling thread serves loop 0 itself, so 4 loops start 3 threads. The index is captured
    // by copy because it changes while the threads start; the rest may be captured by reference
    // since all are joined before this function returns.
    for (std::size_t i = 1; i < loops_.size(); ++i) threads.emplace_back([&, i] { serve(*loops_[i], fail); });
    serve(*loops_.front(), fail);
    for (auto& t : threads) t.join();
  }

  // Sets the flag even when stop() never ran, and before the members are destroyed, so whatever is
  // torn down with the loops already finds it true.
  ~Impl() { *stopping_ = true; }

  void stop() {
    // Posted to the acceptor's strand, so it may be called from another thread and never overlaps
    // an accept handler. It returns at once, and the work is done only while loop 0 runs.
    asio::post(acceptor_.get_executor(), [this] {
      *stopping_ = true;
      asio::error_code ignored;
      acceptor_.close(ignored);
      keep_.clear();
      // Stopping abandons handlers still queued; they are destroyed later together with their
      // loop.
      for (auto& loop : loops_) loop->stop();
    });
  }

  void stopOnSignals() {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](const asio::error_code& ec, int) {
      if (!ec) stop();
    });
  }

 private:
  // Called from catch blocks, where a second exception would end the process, so a failure to log
  // is swallowed.
  void logFailure(const char* what) noexcept {
    try {
      ctx_.log.event(std::string("server handler failed: ") + CallLog::sanitise(what, 200, true));
    } catch (...) {
    }
  }

  void accept() {
    // The accept handlers run on the acceptor's strand, as stop() does.
    // Each connection lives on one thread's loop, in turn.
    asio::io_context& loop = *loops_[nextLoop_++ % loops_.size()];
    acceptor_.async_accept(asio::make_strand(loop), [this](const asio::error_code& ec, tcp::socket socket) {
      // Ends the chain of accepts. The is_open() test covers an accept that had completed before
      // stop() closed the acceptor; its socket closes as it goes out of scope.
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors or the like: wait a moment, keep serving.
        ctx_.log.event("accept failed: " + ec.message());
        return acceptLater();
      }
      // A failure while admitting costs that one connection; the next accept is queued regardless.
      try {
        admit(std::move(socket));
      } catch (const std::exception& e) {
        logFailure(e.what());
      } catch (...) {
        logFailure("unknown exception");
      }
      try {
        accept();
      } catch (...) {
        acceptLater();
      }
    });
  }

  void acceptLater() {
    // The handler holds the timer's shared pointer, without which the timer would be destroyed
    // here and its wait cancelled.
    auto t = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), std::chrono::milliseconds(100));
    t->async_wait([this, t](const asio::error_code&) { accept(); });
  }

  void admit(tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // A client may be gone already and its address unreadable; it then goes through admission with
    // an empty peer.
    std::string peer = ec ? std::string() : remote.address().to_string();
    switch (counts_.admit(peer)) {
      case ConnectionCounts::Admission::Admitted: break;
      case ConnectionCounts::Admission::ServerFull:
        return refuse(std::move(socket), peer, "the connection limit", "Servidor sem vagas para novas conexões.");
      case ConnectionCounts::Admission::AddressFull:
        return refuse(std::move(socket), peer, "the limit per address", "Conexões demais deste endereço.");
    }
    ConnectionCounts::Slot slot(&counts_, peer);
    socket.set_option(tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), ec);
    auto session = sessions_(ctx_, peer);
    Connection::start(std::move(socket), ssl_ ? &*ssl_ : nullptr, std::move(session), std::move(slot), shared_);
  }

  // Closes a connection over a limit at once, so that its descriptor frees;
  // a plain one gets a short error line first.
  void refuse(tcp::socket socket, const std::string& peer, const char* limit, const char* message) {
    asio::error_code ignored;
    // A TLS client expects a handshake and could not read a plain line, so it is just closed.
    if (!ssl_) {
      const std::string line = errorLine(nullptr, rpc_code::kInvalidRequest, message) + "\n";
      // Non-blocking, so that a slow client cannot hold up the accept strand; the line may be cut
      // short or lost.
      socket.non_blocking(true, ignored);
      socket.write_some(asio::buffer(line), ignored);
      socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
    socket.close(ignored);
    // One log line now and then, not one per refusal.
    ++refused_;
    const auto now = Clock::now();
    // The first refusal is logged at once. With refusals at 0, 3, 5 and 12 seconds, the log gets a
    // line at 0 counting 1 and another at 12 counting 3.
    if (lastRefusalReport_ != Clock::time_point{} && now - lastRefusalReport_ < std::chrono::seconds(10)) return;
    ctx_.log.event("connection from " + CallLog::sanitise(peer) + " refused over " + limit + "; " +
                   std::to_string(refused_) + " refused since the last report");
    refused_ = 0;
    lastRefusalReport_ = now;
  }

  ServerContext ctx_;
  ListenOptions options_;
  SessionFactory sessions_;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  // Declared before counts_, which is built from it. A configured value of 0 means derive it from
  // the descriptor limit.
  std::size_t maxConnections_;
  ConnectionCounts counts_;
  Connection::Shared shared_;
  std::optional<asio::ssl::context> ssl_;
  // One event loop per thread, each run by its own thread alone: the
  // thread that reads a line runs it and writes its reply, and no other
  // thread is woken to take over the loop's polling meanwhile (one shared
  // loop run by several threads hands its polling to another thread at
  // every event). Last of the things the connections use, so that
  // connections destroyed with their loop find them all.
  static std::vector<std::unique_ptr<asio::io_context>> makeLoops(int threads) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // At least one loop is made even for a thread count of 0 or less, since the acceptor and the
    // signals need loops_.front(). The hint 1 tells asio that a single thread runs the loop.
    for (int i = 0; i < std::max(1, threads); ++i) loops.push_back(std::make_unique<asio::io_context>(1));
    return loops;
  }
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  // Keeps each loop running while it has no connection, until stop().
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_;
  // Declared after loops_, so that it and the signal set are built on a living loop and destroyed
  // before it.
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  // Touched by the accept handlers only.
  std::size_t nextLoop_ = 0;
  std::size_t refused_ = 0;
  Clock::time_point lastRefusalReport_{};
};

// The empty factory makes Impl fall back to ProtocolSession.
RpcServer::RpcServer(ServerContext context, ListenOptions options)
    : RpcServer(context, std::move(options), SessionFactory()) {}
RpcServer::RpcServer(ServerContext context, ListenOptions options, SessionFactory sessions)
    : impl_(std::make_unique<Impl>(context, std::move(options), std::move(sessions))) {}
// Defined here because destroying impl_ needs the complete Impl type.
RpcServer::~RpcServer() = default;
std::string RpcServer::address() const { return impl_->address(); }
std::uint16_t RpcServer::port() const { return impl_->port(); }
std::size_t RpcServer::maxConnections() const { return impl_->maxConnections(); }
void RpcServer::run() { impl_->run(); }
void RpcServer::stop() { impl_->stop(); }
void RpcServer::stopOnSignals() { impl_->stopOnSignals(); }

}  // namespace server
