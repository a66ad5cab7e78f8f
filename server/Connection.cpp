#include "server/Connection.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "server/LineBuffer.h"
#include "server/ReplyGate.h"
#include "server/ReplyQueue.h"
#include "server/Request.h"

namespace server {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After its last reply, a closing connection drains what the client still
// sends for this long, so that the reply is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
// A closing connection's last replies must be written within this time.
constexpr auto kCloseGrace = std::chrono::seconds(5);

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

// One client connection. All its handlers run on its own strand; the
// session's work starts there and runs on, where it must, on the session's
// pools, which report back through the strand.
//
// Its input is one LineBuffer `input_`: complete lines, then the start of
// an unfinished one (`partial()` bytes). Lines go to the session one at a
// time, in order; reading goes on meanwhile, until `maxQueuedLines` complete
// lines (or a read buffer's worth of them) wait, or the unfinished one is
// over the line limit (it is refused once nothing is ahead of it, as the
// limit may change with a login ahead).
template <class Stream>
class StreamConnection : public std::enable_shared_from_this<StreamConnection<Stream>>, public PieceTaker {
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

 public:
  StreamConnection(Stream stream, std::unique_ptr<LineSession> session, ConnectionCounts::Slot slot,
                   const Connection::Shared& shared)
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

  ~StreamConnection() {
    charge(0);
    chargeReplies(true);
    if (shared_.memory) shared_.memory->release(kConnectionBytes);
    if (gate_) gate_->shut();
  }

  void start() {
    // The connection itself (its read buffer most of all) is held as long
    // as it is open: counted, never refused, so that many idle connections
    // leave less of the budget to replies instead of going past it.
    static_assert(sizeof(*this) <= kConnectionBytes, "a connection holds more than it is charged for");
    if (shared_.memory) shared_.memory->force(kConnectionBytes);
    guarded([&] {
      gate_ = std::make_shared<ReplyGate>(std::weak_ptr<PieceTaker>(this->weak_from_this()), options_.writeTimeout,
                                          shared_.stopping, shared_.memory);
      session_->streamRepliesTo(gate_);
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
  // PieceTaker, from the session's thread: on to the strand.
  void takePiece(std::string piece) override {
    auto self = this->shared_from_this();
    asio::post(strand_, [self, piece = std::move(piece)]() mutable {
      self->guarded([&] { self->onPiece(std::move(piece)); });
    });
  }
  void writerTimedOut() override {
    auto self = this->shared_from_this();
    asio::post(strand_, [self] { self->guarded([&] { self->writeTimedOut(); }); });
  }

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
      shared_.log->error(slot_.address(), session_->operatorCode(),
                         std::string("connection closed after an internal error: ") + what);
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
    if (gate_) gate_->shut();
    dropInput();
    asio::error_code ignored;
    try {
      timer_.cancel();
    } catch (...) {
    }
    lowest(stream_).close(ignored);
    slot_.release();
    // Nothing more is written: the replies' memory is given back.
    if (gate_) gate_->written(out_.dropWaiting());
    std::string().swap(finalLine_);
    chargeReplies();
  }

  void dropInput() noexcept {
    input_.clear();
    charge(held());
  }

  // --- the memory budget ---------------------------------------------------

  // What the buffers take: the input buffer's capacity, not its size, since
  // that is what the allocator gave.
  std::size_t held() const { return input_.capacity() + inflight_; }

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

  // Bytes of replies waiting to be written that are no pieces (the gate
  // counts those), charged as they are: they were admitted when built.
  // `none`: the connection holds them no more.
  void chargeReplies(bool none = false) noexcept {
    if (!shared_.memory) return;
    const std::size_t now = none ? 0 : out_.unsentReplies() + finalLine_.size();
    if (now > replyCharged_) shared_.memory->force(now - replyCharged_);
    else shared_.memory->release(replyCharged_ - now);
    replyCharged_ = now;
  }
  // Reply bytes not yet written; past the share, the client is read no more.
  std::size_t unsent() const { return out_.unsent(); }

  // --- reading ---------------------------------------------------------------

  std::size_t partial() const { return input_.partial(); }
  std::size_t limit() const { return session_->lineLimit(options_.maxLine); }

  void maybeRead() {
    if (reading_ || handshaking_) return;
    if (state_ == State::Lingering) return read();
    if (state_ != State::Open || inputEnded_) return;
    if (unsent() > kReplyShare) return;
    if (input_.queued() >= std::max<std::size_t>(1, options_.maxQueuedLines)) return;
    // Waiting lines of more than a read buffer's worth: no more until they go.
    if (input_.queued() > 0 && input_.completeBytes() >= kFreeBufferBytes) return;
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
      case State::Closed: return;
      case State::Lingering:
        // What still arrives is dropped; the end of it ends the connection.
        if (ec) return close();
        return read();
      case State::Closing:
        if (ec) return abandon();
        return;
      case State::Open: break;
    }
    if (ec == asio::error::eof) return endOfInput();
    if (ec) return abandon();
    // A growing buffer holds its old and its new block for a moment.
    const std::size_t need = input_.size() + n;
    const std::size_t grown = need > input_.capacity() ? std::max(need, 2 * input_.capacity()) : 0;
    if (!charge(held() + grown)) {
      fatal(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
      return advance();
    }
    const bool hadPartial = partial() > 0;
    if (grown) input_.reserve(grown);
    input_.append(buf_.data(), n);
    charge(held());
    scan(hadPartial);
    advance();
  }

  // Counts the lines completed by what came in. A new unfinished line starts
  // its clock.
  void scan(bool hadPartial) {
    const bool completed = input_.scan();
    const auto now = Clock::now();
    if (completed) lastActivity_ = now;
    if (partial() > 0 && (completed || !hadPartial)) lineClock_ = now;
  }

  // The client will send nothing more: the lines it completed are answered,
  // then the connection closes.
  void endOfInput() {
    inputEnded_ = true;
    input_.dropPartial();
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
      if (state_ == State::Open && !busy_ && input_.queued() == 0) {
        if (partial() > limit()) fatal(rpc_code::kInvalidRequest, "Linha longa demais.");
        else if (inputEnded_ && !writing_) return linger();
      }
    }
    if (state_ == State::Closing && !busy_ && !writing_ && !out_.waiting()) return linger();
    maybeRead();
    rearm();
  }

  void pump() {
    // A reply that waits behind the one being written holds the next line
    // back, so that a client that does not read its replies holds two at most.
    while (state_ == State::Open && !busy_ && input_.queued() > 0 && !out_.waiting()) {
      const std::size_t nl = input_.firstLineSize();
      if (nl > limit()) return fatal(rpc_code::kInvalidRequest, "Linha longa demais.");
      std::string line = input_.takeLine(nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      dispatch(std::move(line));
    }
  }

  void dispatch(std::string line) {
    busy_ = true;
    inflight_ = line.size();
    charge(held());
    // Taken by the session here, on the thread that read it: a small call
    // is parsed at once and goes straight to the pool that runs it, with no
    // other thread woken on the way (a large line's parse goes to the
    // readers' pool all the same). A call the session answers at once (an
    // automatic save it runs here, an error) is finished here too.
    dispatching_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    work(std::move(line));
    dispatching_.store(std::thread::id(), std::memory_order_relaxed);
    if (answered_) {
      auto [reply, closeAfter] = std::move(*answered_);
      answered_.reset();
      finishLine(std::move(reply), closeAfter);
    }
  }

  // The session takes the line; its reply comes back through the strand.
  void work(std::string line) noexcept {
    try {
      auto self = this->shared_from_this();
      session_->handleAsync(std::move(line), [self](std::string reply, bool closeAfter) {
        // Answered while dispatch() runs on this thread: dispatch takes it.
        if (self->dispatching_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
          self->answered_.emplace(std::move(reply), closeAfter);
          return;
        }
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
    if (finishLine(std::move(reply), closeAfter)) advance();
  }

  // The reply of the running line goes out; true when the caller is to go
  // on from there (the connection is neither lingering nor closed).
  bool finishLine(std::string reply, bool closeAfter) {
    if (!busy_) return false;
    busy_ = false;
    inflight_ = 0;
    charge(held());
    if (state_ != State::Open && state_ != State::Closing) return false;
    const auto now = Clock::now();
    lastActivity_ = now;
    // The time of a line that came in meanwhile counts from now on.
    if (input_.queued() == 0 && partial() > 0) lineClock_ = now;
    const bool cut = streamed_ && reply.empty();
    streamed_ = false;
    if (cut) {
      // Part of the reply went out and the rest will not: the client sees
      // the line end without its "\n", and nothing after it.
      finalLine_.clear();
      beginClose();
      return true;
    }
    if (!reply.empty()) {
      reply += '\n';
      send(std::move(reply));
    }
    if (closeAfter) beginClose();
    if (state_ == State::Closing && !finalLine_.empty()) send(std::exchange(finalLine_, std::string()));
    chargeReplies();
    return true;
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
    if (busy_) {
      finalLine_ = std::move(line);
      chargeReplies();
    } else {
      send(std::move(line));
    }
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

  // A piece of the reply of the running line.
  void onPiece(std::string piece) {
    if (!busy_ || (state_ != State::Open && state_ != State::Closing)) return gate_->written(piece.size());
    streamed_ = true;
    lastActivity_ = Clock::now();
    send(std::move(piece), true);
  }

  // The writer found no room in time: the client does not read.
  void writeTimedOut() {
    if (state_ == State::Closed) return;
    shared_.log->error(slot_.address(), session_->operatorCode(),
                       "connection closed: its client did not read its reply in time");
    abandon();
  }

  // `piece`: the bytes are a piece of a streamed reply, to be counted off
  // the gate once written.
  void send(std::string bytes, bool piece = false) {
    const std::size_t counted = piece ? bytes.size() : 0;
    if (!writing_) {
      out_.start(std::move(bytes), counted);
      startWrite();
    } else {
      out_.queue(std::move(bytes), counted);
    }
    chargeReplies();
  }

  void startWrite() {
    writing_ = true;
    writeSince_ = Clock::now();
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(out_.writing()),
                      [self](const asio::error_code& ec, std::size_t) { self->guarded([&] { self->onWrite(ec); }); });
  }

  void onWrite(const asio::error_code& ec) {
    writing_ = false;
    gate_->written(out_.written());
    chargeReplies();
    if (state_ == State::Closed) return;
    if (ec) return abandon();
    lastActivity_ = Clock::now();
    if (out_.next()) startWrite();
    advance();
  }

  // --- deadlines -------------------------------------------------------------

  Clock::time_point loginDeadline() const { return started_ + options_.loginTimeout; }

  // The earliest deadline that applies now. While a line of the connection
  // is being handled, only the server is waited for: no client deadline runs
  // (a login deadline that passes meanwhile is checked when it is done).
  std::optional<Clock::time_point> nextDeadline() const {
    switch (state_) {
      case State::Closed: return std::nullopt;
      case State::Lingering: return lingerUntil_;
      case State::Closing: return closeBy_;
      case State::Open: break;
    }
    if (handshaking_) return loginDeadline();
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    // A write that the client does not take in time ends the connection,
    // also while a line is being handled (a batch waiting for room).
    if (writing_) consider(writeSince_ + options_.writeTimeout);
    if (busy_) return next;
    if (!session_->loggedIn()) consider(loginDeadline());
    if (input_.queued() == 0) {
      if (partial() > 0) consider(lineClock_ + options_.lineTimeout);
      consider(lastActivity_ + options_.idleTimeout);
    }
    return next;
  }

  // Arms the timer for the next deadline. One armed for an earlier time
  // stays: it goes off early, onTimer finds nothing due and arms it again.
  // The deadlines move later with every request (the idle one), which then
  // costs no cancel and no thread woken for the cancelled wait. (close()
  // cancels it.)
  void rearm() {
    const auto next = nextDeadline();
    if (!next || (armed_ && armedFor_ <= *next)) return;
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
      case State::Closed: return;
      case State::Lingering:
        if (now >= lingerUntil_) return close();
        return rearm();
      case State::Closing:
        if (now >= closeBy_) return abandon();
        return rearm();
      case State::Open: break;
    }
    if (handshaking_) {
      if (now >= loginDeadline()) return close();
      return rearm();
    }
    if (writing_ && now >= writeSince_ + options_.writeTimeout) return writeTimedOut();
    if (!busy_) {
      if (!session_->loggedIn() && now >= loginDeadline())
        expire(rpc_code::kNotLoggedIn, "Tempo para o login esgotado.");
      else if (input_.queued() == 0 && partial() > 0 && now >= lineClock_ + options_.lineTimeout)
        expire(rpc_code::kInvalidRequest, "Requisição não recebida por inteiro a tempo.");
      else if (input_.queued() == 0 && now >= lastActivity_ + options_.idleTimeout)
        expire(rpc_code::kInvalidRequest, "Conexão encerrada por inatividade.");
    }
    advance();
  }

  Stream stream_;
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  std::unique_ptr<LineSession> session_;
  ConnectionCounts::Slot slot_;
  const Connection::Shared& shared_;
  const ListenOptions& options_;
  State state_ = State::Open;

  std::array<char, kFreeBufferBytes> buf_{};
  LineBuffer input_;
  std::size_t inflight_ = 0;  // bytes of the line the session holds
  std::size_t charged_ = 0;   // bytes charged to the memory budget

  ReplyQueue out_;
  std::string finalLine_;         // the error line that follows the running line's reply
  std::size_t replyCharged_ = 0;  // bytes of out_ and finalLine_ charged (pieces aside)
  Clock::time_point writeSince_;  // when the write under way began
  std::shared_ptr<ReplyGate> gate_;
  bool streamed_ = false;  // a piece of the running line's reply was sent
  // The thread running dispatch(), and the reply the session gave it there.
  std::atomic<std::thread::id> dispatching_{};
  std::optional<std::pair<std::string, bool>> answered_;

  bool handshaking_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool busy_ = false;  // the session holds a line
  bool inputEnded_ = false;

  Clock::time_point started_, lastActivity_, lineClock_, closeBy_, lingerUntil_;
  bool armed_ = false;
  Clock::time_point armedFor_;
};

}  // namespace

void Connection::start(tcp::socket socket, asio::ssl::context* tls, std::unique_ptr<LineSession> session,
                       ConnectionCounts::Slot slot, const Shared& shared) {
  if (tls) {
    std::make_shared<StreamConnection<asio::ssl::stream<tcp::socket>>>(
        asio::ssl::stream<tcp::socket>(std::move(socket), *tls), std::move(session), std::move(slot), shared)
        ->start();
  } else {
    std::make_shared<StreamConnection<tcp::socket>>(std::move(socket), std::move(session), std::move(slot), shared)
        ->start();
  }
}

}  // namespace server
