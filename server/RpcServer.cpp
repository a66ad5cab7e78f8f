#include "server/RpcServer.h"

#define ASIO_STANDALONE 1
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/Request.h"

namespace server {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::size_t defaultMaxConnections(std::uint64_t descriptorLimit, int threads) {
  const std::uint64_t limit = std::min<std::uint64_t>(descriptorLimit, 1u << 20);
  // Standard streams, the listening socket, the event loop's own descriptors,
  // and a few files per database connection (SQLite: database, journal,
  // shared memory), with room to spare.
  const std::uint64_t reserve = 64 + 4 * static_cast<std::uint64_t>(std::max(1, threads));
  if (limit > 2 * reserve) return static_cast<std::size_t>(limit - reserve);
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, limit / 2));
}

namespace {

// After its last reply, a closing connection drains what the client still
// sends for this long, so that the reply is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
// A closing connection's last replies must be written within this time.
constexpr auto kCloseGrace = std::chrono::seconds(5);

std::uint64_t descriptorLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return rl.rlim_cur;
}

// The server's session: an RpcSession.
class ProtocolSession final : public LineSession {
 public:
  ProtocolSession(ServerContext context, std::string peer) : session_(context, std::move(peer)) {}
  void handleAsync(std::string line, RpcSession::Done done) override {
    session_.handleAsync(std::move(line), std::move(done));
  }
  void cancel() override { session_.cancel(); }
  std::size_t lineLimit(std::size_t configuredMax) const override { return session_.lineLimit(configuredMax); }
  bool loggedIn() const override { return session_.loggedIn(); }

 private:
  RpcSession session_;
};

// The open connections, in all and per client address.
class ConnectionCounts {
 public:
  enum class Admission { Admitted, ServerFull, AddressFull };

  ConnectionCounts(std::size_t maxTotal, std::size_t maxPerAddress)
      : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

  Admission admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (total_ >= maxTotal_) return Admission::ServerFull;
    auto it = perAddress_.find(address);
    const std::size_t held = it == perAddress_.end() ? 0 : it->second;
    if (held >= maxPerAddress_) return Admission::AddressFull;
    if (it == perAddress_.end()) perAddress_.emplace(address, 1);
    else ++it->second;
    ++total_;
    return Admission::Admitted;
  }

  void release(const std::string& address) noexcept {
    std::lock_guard lock(mutex_);
    --total_;
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
  }

 private:
  const std::size_t maxTotal_, maxPerAddress_;
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> perAddress_;
};

// One admitted connection's place in the counts, given back once its
// descriptor is closed.
class Slot {
 public:
  Slot(ConnectionCounts* counts, std::string address) : counts_(counts), address_(std::move(address)) {}
  Slot(Slot&& o) noexcept : counts_(o.counts_), address_(std::move(o.address_)) { o.counts_ = nullptr; }
  Slot& operator=(Slot&&) = delete;
  ~Slot() { release(); }
  void release() noexcept {
    if (counts_) counts_->release(address_);
    counts_ = nullptr;
  }
  const std::string& address() const { return address_; }

 private:
  ConnectionCounts* counts_;
  std::string address_;
};

// What the connections share with their server. Outlives them.
struct Shared {
  const ListenOptions* options = nullptr;
  CallLog* log = nullptr;
  MemoryBudget* memory = nullptr;
  asio::io_context* io = nullptr;  // where the sessions' work starts
};

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

// One client connection. All its handlers run on its own strand, except the
// session's work, which is started on the server's threads and reports back
// through the strand.
//
// Its input is one buffer `in_`: `queued_` complete lines, then the start of
// an unfinished one (`partial()` bytes). Lines go to the session one at a
// time, in order; reading goes on meanwhile, until `maxQueuedLines` complete
// lines (or a read buffer's worth of them) wait, or the unfinished one is
// over the line limit (it is refused once nothing is ahead of it, as the
// limit may change with a login ahead).
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

 public:
  Connection(Stream stream, std::unique_ptr<LineSession> session, Slot slot, const Shared& shared)
      : stream_(std::move(stream)),
        strand_(lowest(stream_).get_executor()),
        timer_(strand_),
        session_(std::move(session)),
        slot_(std::move(slot)),
        shared_(shared),
        options_(*shared.options),
        started_(Clock::now()),
        lastActivity_(started_),
        lineClock_(started_) {}

  ~Connection() { charge(0); }

  void start() {
    guarded([&] {
      if constexpr (kTls) {
        handshaking_ = true;
        auto self = this->shared_from_this();
        stream_.async_handshake(asio::ssl::stream_base::server, [self](const asio::error_code& ec) {
          self->guarded([&] {
            self->handshaking_ = false;
            if (self->state_ == State::Closed) return;
            if (ec) return self->close();
            self->advance();
          });
        });
        rearm();
      } else {
        advance();
      }
    });
  }

 private:
  enum class State {
    Open,       // reading and answering
    Closing,    // reads no more; writes its last replies, then lingers
    Lingering,  // all written; drains the client's input for a moment
    Closed,
  };

  // Runs a handler; whatever it throws (std::bad_alloc included) closes this
  // connection, and only this one.
  template <class F>
  void guarded(F&& f) noexcept {
    try {
      f();
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("unknown exception");
    }
  }

  void fail(const char* what) noexcept {
    try {
      shared_.log->event("connection from " + CallLog::sanitise(slot_.address()) +
                         " closed after an internal error: " + CallLog::sanitise(what, 200, true));
    } catch (...) {
    }
    abandon();
  }

  // The client has gone, or this connection cannot go on: its session stops,
  // its waiting lines are dropped, the socket closes.
  void abandon() noexcept {
    try {
      session_->cancel();
    } catch (...) {
    }
    close();
  }

  void close() noexcept {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    dropInput();
    asio::error_code ignored;
    try {
      timer_.cancel();
    } catch (...) {
    }
    lowest(stream_).close(ignored);
    slot_.release();
  }

  void dropInput() noexcept {
    std::string().swap(in_);
    queued_ = 0;
    completeEnd_ = 0;
    scanned_ = 0;
    charge(held());
  }

  // --- the memory budget ---------------------------------------------------

  // What the buffers take: the input buffer's capacity, not its size, since
  // that is what the allocator gave.
  std::size_t held() const { return in_.capacity() + inflight_; }

  // Charges the budget for `bytes` of lines held beyond the free base; false
  // (nothing changed) when the budget cannot give them. Shrinking never fails.
  bool charge(std::size_t bytes) noexcept {
    if (!shared_.memory) return true;
    const std::size_t want = bytes > kFreeBufferBytes ? bytes - kFreeBufferBytes : 0;
    // Only large lines come here: they leave a part to the small calls.
    if (want > charged_ && !shared_.memory->tryReserve(want - charged_, shared_.memory->reserveForSmall()))
      return false;
    if (want < charged_) shared_.memory->release(charged_ - want);
    charged_ = want;
    return true;
  }

  // --- reading ---------------------------------------------------------------

  std::size_t partial() const { return in_.size() - completeEnd_; }
  std::size_t limit() const { return session_->lineLimit(options_.maxLine); }

  void maybeRead() {
    if (reading_ || handshaking_) return;
    if (state_ == State::Lingering) return read();
    if (state_ != State::Open || inputEnded_) return;
    if (queued_ >= std::max<std::size_t>(1, options_.maxQueuedLines)) return;
    // Waiting lines of more than a read buffer's worth: no more until they go.
    if (queued_ > 0 && completeEnd_ >= kFreeBufferBytes) return;
    if (partial() > limit()) return;
    read();
  }

  void read() {
    reading_ = true;
    auto self = this->shared_from_this();
    stream_.async_read_some(asio::buffer(buf_), [self](const asio::error_code& ec, std::size_t n) {
      self->guarded([&] { self->onRead(ec, n); });
    });
  }

  void onRead(const asio::error_code& ec, std::size_t n) {
    reading_ = false;
    switch (state_) {
      case State::Closed:
        return;
      case State::Lingering:
        // What still arrives is dropped; the end of it ends the connection.
        if (ec) return close();
        return read();
      case State::Closing:
        if (ec) return abandon();
        return;
      case State::Open:
        break;
    }
    if (ec == asio::error::eof) return endOfInput();
    if (ec) return abandon();
    // A growing buffer holds its old and its new block for a moment.
    const std::size_t need = in_.size() + n;
    const std::size_t grown = need > in_.capacity() ? std::max(need, 2 * in_.capacity()) : 0;
    if (!charge(held() + grown)) {
      fatal(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
      return advance();
    }
    const bool hadPartial = partial() > 0;
    if (grown) in_.reserve(grown);
    in_.append(buf_.data(), n);
    charge(held());
    scan(hadPartial);
    advance();
  }

  // Counts the lines completed by what came in. A new unfinished line starts
  // its clock.
  void scan(bool hadPartial) {
    bool completed = false;
    for (;;) {
      const std::size_t nl = in_.find('\n', scanned_);
      if (nl == std::string::npos) break;
      ++queued_;
      completeEnd_ = scanned_ = nl + 1;
      completed = true;
    }
    scanned_ = in_.size();
    const auto now = Clock::now();
    if (completed) lastActivity_ = now;
    if (partial() > 0 && (completed || !hadPartial)) lineClock_ = now;
  }

  // The client will send nothing more: the lines it completed are answered,
  // then the connection closes.
  void endOfInput() {
    inputEnded_ = true;
    in_.resize(completeEnd_);
    scanned_ = completeEnd_;
    charge(held());
    advance();
  }

  // --- the session -----------------------------------------------------------

  // After every event: gives the next line to the session, refuses an
  // unfinished line over the limit once nothing is ahead of it, closes when
  // all is done, reads on when there is room, sets the timer.
  void advance() {
    if (state_ == State::Open && !busy_ && !session_->loggedIn() && Clock::now() >= loginDeadline())
      expire(rpc_code::kNotLoggedIn, "Tempo para o login esgotado.");
    if (state_ == State::Open) {
      pump();
      if (state_ == State::Open && !busy_ && queued_ == 0) {
        if (partial() > limit()) fatal(rpc_code::kInvalidRequest, "Linha longa demais.");
        else if (inputEnded_ && !writing_) return linger();
      }
    }
    if (state_ == State::Closing && !busy_ && !writing_ && pout_.empty()) return linger();
    maybeRead();
    rearm();
  }

  void pump() {
    // A reply that waits behind the one being written holds the next line
    // back, so that a client that does not read its replies holds two at most.
    while (state_ == State::Open && !busy_ && queued_ > 0 && pout_.empty()) {
      const std::size_t nl = in_.find('\n');
      if (nl > limit()) return fatal(rpc_code::kInvalidRequest, "Linha longa demais.");
      --queued_;
      std::string line = takeLine(nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      dispatch(std::move(line));
    }
  }

  // Removes the first line and its "\n" from the input, without copying a
  // large line.
  std::string takeLine(std::size_t nl) {
    std::string line;
    if (in_.size() - (nl + 1) <= nl) {
      std::string rest = in_.substr(nl + 1);
      in_.resize(nl);
      line = std::move(in_);
      in_ = std::move(rest);
    } else {
      line.assign(in_, 0, nl);
      in_.erase(0, nl + 1);
      if (in_.capacity() > 4 * kFreeBufferBytes && in_.size() < in_.capacity() / 4) in_.shrink_to_fit();
    }
    completeEnd_ -= nl + 1;
    scanned_ -= nl + 1;
    return line;
  }

  void dispatch(std::string line) {
    busy_ = true;
    inflight_ = line.size();
    charge(held());
    auto self = this->shared_from_this();
    asio::post(*shared_.io, [self, line = std::move(line)]() mutable { self->work(std::move(line)); });
  }

  // On one of the server's threads: the session takes the line.
  void work(std::string line) noexcept {
    try {
      auto self = this->shared_from_this();
      session_->handleAsync(std::move(line), [self](std::string reply, bool closeAfter) {
        asio::post(self->strand_, [self, reply = std::move(reply), closeAfter]() mutable {
          self->guarded([&] { self->onDone(std::move(reply), closeAfter); });
        });
      });
    } catch (const std::exception& e) {
      failLater(e.what());
    } catch (...) {
      failLater("unknown exception");
    }
  }

  void failLater(const char* what) noexcept {
    try {
      auto self = this->shared_from_this();
      asio::post(strand_, [self, text = std::string(what)] { self->fail(text.c_str()); });
    } catch (...) {
    }
  }

  void onDone(std::string reply, bool closeAfter) {
    if (!busy_) return;
    busy_ = false;
    inflight_ = 0;
    charge(held());
    if (state_ != State::Open && state_ != State::Closing) return;
    const auto now = Clock::now();
    lastActivity_ = now;
    // The time of a line that came in meanwhile counts from now on.
    if (queued_ == 0 && partial() > 0) lineClock_ = now;
    if (!reply.empty()) {
      reply += '\n';
      send(std::move(reply));
    }
    if (closeAfter) beginClose();
    if (state_ == State::Closing && !finalLine_.empty()) send(std::exchange(finalLine_, std::string()));
    advance();
  }

  // --- closing ---------------------------------------------------------------

  // No more lines are read or started; what is being written goes out, then
  // the connection lingers and closes.
  void beginClose() {
    if (state_ != State::Open) return;
    session_->cancel();
    dropInput();
    state_ = State::Closing;
    closeBy_ = Clock::now() + kCloseGrace;
  }

  // Closes with an error line, after the reply of the line being handled.
  void fatal(int code, const char* message) {
    if (state_ != State::Open) return;
    beginClose();
    std::string line = errorLine(nullptr, code, message) + "\n";
    if (busy_) finalLine_ = std::move(line);
    else send(std::move(line));
  }

  // A deadline passed: an error line, unless the client does not even read
  // what is being written to it.
  void expire(int code, const char* message) {
    if (writing_) return abandon();
    fatal(code, message);
  }

  // Half-closes and drains what the client still sends for a moment, so
  // that the last reply is not lost to a reset.
  void linger() {
    state_ = State::Lingering;
    dropInput();
    asio::error_code ignored;
    lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
    lingerUntil_ = Clock::now() + kLinger;
    maybeRead();
    rearm();
  }

  // --- writing ---------------------------------------------------------------

  void send(std::string bytes) {
    if (!writing_) {
      wout_ = std::move(bytes);
      startWrite();
    } else if (pout_.empty()) {
      pout_ = std::move(bytes);
    } else {
      pout_ += bytes;
    }
  }

  void startWrite() {
    writing_ = true;
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(wout_), [self](const asio::error_code& ec, std::size_t) {
      self->guarded([&] { self->onWrite(ec); });
    });
  }

  void onWrite(const asio::error_code& ec) {
    writing_ = false;
    std::string().swap(wout_);
    if (state_ == State::Closed) return;
    if (ec) return abandon();
    lastActivity_ = Clock::now();
    if (!pout_.empty()) {
      wout_.swap(pout_);
      startWrite();
    }
    advance();
  }

  // --- deadlines -------------------------------------------------------------

  Clock::time_point loginDeadline() const { return started_ + options_.loginTimeout; }

  // The earliest deadline that applies now. While a line of the connection
  // is being handled, only the server is waited for: no client deadline runs
  // (a login deadline that passes meanwhile is checked when it is done).
  std::optional<Clock::time_point> nextDeadline() const {
    switch (state_) {
      case State::Closed:
        return std::nullopt;
      case State::Lingering:
        return lingerUntil_;
      case State::Closing:
        return closeBy_;
      case State::Open:
        break;
    }
    if (handshaking_) return loginDeadline();
    if (busy_) return std::nullopt;
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (!session_->loggedIn()) consider(loginDeadline());
    if (queued_ == 0) {
      if (partial() > 0) consider(lineClock_ + options_.lineTimeout);
      consider(lastActivity_ + options_.idleTimeout);
    }
    return next;
  }

  void rearm() {
    const auto next = nextDeadline();
    if (!next) {
      if (armed_) timer_.cancel();
      armed_ = false;
      return;
    }
    if (armed_ && *next == armedFor_) return;
    armed_ = true;
    armedFor_ = *next;
    timer_.expires_at(*next);
    auto self = this->shared_from_this();
    timer_.async_wait([self](const asio::error_code& ec) {
      if (ec == asio::error::operation_aborted) return;
      self->guarded([&] {
        self->armed_ = false;
        self->onTimer();
      });
    });
  }

  void onTimer() {
    const auto now = Clock::now();
    switch (state_) {
      case State::Closed:
        return;
      case State::Lingering:
        if (now >= lingerUntil_) return close();
        return rearm();
      case State::Closing:
        if (now >= closeBy_) return abandon();
        return rearm();
      case State::Open:
        break;
    }
    if (handshaking_) {
      if (now >= loginDeadline()) return close();
      return rearm();
    }
    if (!busy_) {
      if (!session_->loggedIn() && now >= loginDeadline())
        expire(rpc_code::kNotLoggedIn, "Tempo para o login esgotado.");
      else if (queued_ == 0 && partial() > 0 && now >= lineClock_ + options_.lineTimeout)
        expire(rpc_code::kInvalidRequest, "Requisição não recebida por inteiro a tempo.");
      else if (queued_ == 0 && now >= lastActivity_ + options_.idleTimeout)
        expire(rpc_code::kInvalidRequest, "Conexão encerrada por inatividade.");
    }
    advance();
  }

  Stream stream_;
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  std::unique_ptr<LineSession> session_;
  Slot slot_;
  const Shared& shared_;
  const ListenOptions& options_;
  State state_ = State::Open;

  std::array<char, kFreeBufferBytes> buf_{};
  std::string in_;
  std::size_t completeEnd_ = 0;  // end of the last complete line in in_
  std::size_t scanned_ = 0;      // in_ searched for "\n" up to here
  std::size_t queued_ = 0;       // complete lines in in_
  std::size_t inflight_ = 0;     // bytes of the line the session holds
  std::size_t charged_ = 0;      // bytes charged to the memory budget

  std::string wout_;       // being written
  std::string pout_;       // to write next
  std::string finalLine_;  // the error line that follows the running line's reply

  bool handshaking_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool busy_ = false;  // the session holds a line
  bool inputEnded_ = false;

  Clock::time_point started_, lastActivity_, lineClock_, closeBy_, lingerUntil_;
  bool armed_ = false;
  Clock::time_point armedFor_;
};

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
        acceptor_(asio::make_strand(io_)),
        signals_(io_) {
    shared_.options = &options_;
    shared_.log = &ctx_.log;
    shared_.memory = ctx_.memory;
    shared_.io = &io_;
    const auto address = resolveHost(options_.host);
    const bool tls = !options_.tlsCert.empty() || !options_.tlsKey.empty();
    if (!address.is_loopback() && !tls)
      throw std::runtime_error("refusing to listen on " + address.to_string() +
                               " without TLS: give --tls-cert and --tls-key, or listen on 127.0.0.1");
    if (tls) {
      if (options_.tlsCert.empty() || options_.tlsKey.empty())
        throw std::runtime_error("TLS needs both a certificate and a key file");
      ssl_.emplace(asio::ssl::context::tls_server);
      ssl_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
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
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    asio::error_code ec;
    acceptor_.bind(endpoint, ec);
    if (ec) throw std::runtime_error("cannot listen on " + endpoint.address().to_string() + ":" +
                                     std::to_string(options_.port) + ": " + ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections);
    accept();
  }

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
    auto serve = [this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          logFailure(e.what());
        } catch (...) {
          logFailure("unknown exception");
        }
      }
    };
    const int n = std::max(1, options_.threads);
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i) threads.emplace_back(serve);
    serve();
    for (auto& t : threads) t.join();
  }

  void stop() {
    asio::post(acceptor_.get_executor(), [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      io_.stop();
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
  void logFailure(const char* what) noexcept {
    try {
      ctx_.log.event(std::string("server handler failed: ") + CallLog::sanitise(what, 200, true));
    } catch (...) {
    }
  }

  void accept() {
    // The accept handlers run on the acceptor's strand, as stop() does.
    acceptor_.async_accept(asio::make_strand(io_), [this](const asio::error_code& ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors or the like: wait a moment, keep serving.
        ctx_.log.event("accept failed: " + ec.message());
        return acceptLater();
      }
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
    auto t = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), std::chrono::milliseconds(100));
    t->async_wait([this, t](const asio::error_code&) { accept(); });
  }

  void admit(tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    std::string peer = ec ? std::string() : remote.address().to_string();
    switch (counts_.admit(peer)) {
      case ConnectionCounts::Admission::Admitted:
        break;
      case ConnectionCounts::Admission::ServerFull:
        return refuse(std::move(socket), peer, "the connection limit", "Servidor sem vagas para novas conexões.");
      case ConnectionCounts::Admission::AddressFull:
        return refuse(std::move(socket), peer, "the limit per address", "Conexões demais deste endereço.");
    }
    Slot slot(&counts_, peer);
    socket.set_option(tcp::no_delay(true), ec);
    auto session = sessions_(ctx_, peer);
    if (ssl_) {
      std::make_shared<Connection<asio::ssl::stream<tcp::socket>>>(
          asio::ssl::stream<tcp::socket>(std::move(socket), *ssl_), std::move(session), std::move(slot), shared_)
          ->start();
    } else {
      std::make_shared<Connection<tcp::socket>>(std::move(socket), std::move(session), std::move(slot), shared_)
          ->start();
    }
  }

  // Closes a connection over a limit at once, so that its descriptor frees;
  // a plain one gets a short error line first.
  void refuse(tcp::socket socket, const std::string& peer, const char* limit, const char* message) {
    asio::error_code ignored;
    if (!ssl_) {
      const std::string line = errorLine(nullptr, rpc_code::kInvalidRequest, message) + "\n";
      socket.non_blocking(true, ignored);
      socket.write_some(asio::buffer(line), ignored);
      socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
    socket.close(ignored);
    // One log line now and then, not one per refusal.
    ++refused_;
    const auto now = Clock::now();
    if (lastRefusalReport_ != Clock::time_point{} && now - lastRefusalReport_ < std::chrono::seconds(10)) return;
    ctx_.log.event("connection from " + CallLog::sanitise(peer) + " refused over " + limit + "; " +
                   std::to_string(refused_) + " refused since the last report");
    refused_ = 0;
    lastRefusalReport_ = now;
  }

  ServerContext ctx_;
  ListenOptions options_;
  SessionFactory sessions_;
  std::size_t maxConnections_;
  ConnectionCounts counts_;
  Shared shared_;
  std::optional<asio::ssl::context> ssl_;
  // Last of the things the connections use, so that connections destroyed
  // with the io_context find them all.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  // Touched by the accept handlers only.
  std::size_t refused_ = 0;
  Clock::time_point lastRefusalReport_{};
};

RpcServer::RpcServer(ServerContext context, ListenOptions options)
    : RpcServer(context, std::move(options), SessionFactory()) {}
RpcServer::RpcServer(ServerContext context, ListenOptions options, SessionFactory sessions)
    : impl_(std::make_unique<Impl>(context, std::move(options), std::move(sessions))) {}
RpcServer::~RpcServer() = default;
std::string RpcServer::address() const { return impl_->address(); }
std::uint16_t RpcServer::port() const { return impl_->port(); }
std::size_t RpcServer::maxConnections() const { return impl_->maxConnections(); }
void RpcServer::run() { impl_->run(); }
void RpcServer::stop() { impl_->stop(); }
void RpcServer::stopOnSignals() { impl_->stopOnSignals(); }

}  // namespace server
