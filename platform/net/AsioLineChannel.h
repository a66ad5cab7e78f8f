#pragma once
// AsioLineChannel: the protocol's line framing (platform/protocol/Protocol.h)
// with time-outs over an asio stream (a TCP socket or a TLS stream on one).
// Internal to platform/net: the public headers do not include asio.
//
// Every operation is started asynchronously and the private io_context is run
// until it completes or its time runs out; on time-out the socket is closed,
// which ends the operation. Any failure closes the channel.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <poll.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/data/JsonText.h"
#include "platform/net/ConnectOptions.h"
#include "platform/net/NetError.h"
#include "platform/protocol/Protocol.h"

namespace platform::net {

// "10 s", "0,5 s": a time-out as the user reads it.
std::string DescribeSeconds(std::chrono::milliseconds ms);

// Runs `io` until `done` turns true or `timeout` passes. On time-out calls
// `cancel` (which must end the pending operation) and lets the operation
// finish. Returns false on time-out.
template <class Cancel>
bool RunUntilDone(asio::io_context& io, const bool& done, std::chrono::milliseconds timeout, Cancel cancel) {
  io.restart();
  if (timeout.count() > 0) io.run_for(timeout);
  if (done) return true;
  cancel();
  io.restart();
  io.run();
  return false;
}

// Resolves host and connects `socket` (TCP_NODELAY set) within `timeout`.
// Throws NetError (ConnectFailed, TimedOut) naming host:port.
void ConnectTcpSocket(asio::io_context& io, asio::ip::tcp::socket& socket, const std::string& host, int port,
                      std::chrono::milliseconds timeout);

// "servidor de aplicação em host:port" for messages.
std::string DescribeEndpoint(const std::string& host, int port);

template <class Stream>
class AsioLineChannel {
 public:
  // REQUIRES: `stream` is connected (and, for TLS, its handshake done) and
  // outlives the channel; both run on `io`.
  AsioLineChannel(asio::io_context& io, Stream& stream, const ConnectOptions& options, bool tls)
      : io_(io), stream_(stream), options_(options), tls_(tls) {
    Resize(kSmallBuffer);
  }
  ~AsioLineChannel() { std::free(buf_); }
  AsioLineChannel(const AsioLineChannel&) = delete;
  AsioLineChannel& operator=(const AsioLineChannel&) = delete;

  void SendLine(const std::string& line) {
    if (!open_) throw Lost("a conexão está fechada");
    const std::string framed = protocol::FrameLine(line);
    Await([&](auto handler) { asio::async_write(stream_, asio::buffer(framed), handler); }, options_.readTimeout,
          "O servidor de aplicação não recebeu a requisição em ");
  }

  std::string ReadLine() { return std::string(ReadLineView()); }

  // The next line, read in place: a view into the channel's buffer, valid
  // until the next read. The buffer grows by realloc (no second copy of a
  // large line resident while it grows) and goes back to its small size
  // once a large line has been used.
  std::string_view ReadLineView() {
    if (!open_) throw Lost("a conexão está fechada");
    begin_ = next_;  // the line handed out last is done with
    if (begin_ == end_) {
      begin_ = end_ = next_ = 0;
      if (cap_ > kSmallBuffer) Resize(kSmallBuffer);
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.readTimeout;
    std::size_t scan = begin_;
    for (;;) {
      const void* nl = std::memchr(buf_ + scan, '\n', end_ - scan);
      const std::size_t at = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf_) : end_;
      if (at - begin_ > options_.maxLineBytes) {
        Close();
        throw TooLong();
      }
      if (nl) {
        next_ = at + 1;
        ++linesRead_;
        return {buf_ + begin_, at - begin_};
      }
      if (end_ == cap_) {
        if (begin_ > 0) {
          std::memmove(buf_, buf_ + begin_, end_ - begin_);
          end_ -= begin_;
          begin_ = next_ = 0;
        }
        if (end_ == cap_)
          Resize(std::min(std::max(cap_ * 2, kSmallBuffer), options_.maxLineBytes + 1 + kSmallBuffer));
      }
      scan = end_;
      ReadSome(deadline);
    }
  }

  // The next line as it arrives (Transport::ReadLineInput): `read` gets a
  // JsonInput whose bytes are refilled from the stream into the channel's
  // buffer, which holds only the bytes not yet decoded (a chunk and the
  // start of a token cut by it), and ends at the line's '\n'. What `read`
  // leaves unread is skipped, so the next line is read in step.
  template <class Read>
  void ReadLineInput(Read&& read) {
    if (!open_) throw Lost("a conexão está fechada");
    begin_ = next_;
    if (begin_ == end_) begin_ = end_ = next_ = 0;
    if (cap_ < kChunk) Resize(kChunk);
    LineInput in(*this);
    try {
      read(static_cast<data::JsonInput&>(in));
    } catch (const NetError&) {
      throw;
    } catch (...) {
      in.SkipRest();
      throw;
    }
    in.SkipRest();
  }

  bool Stale() {
    if (!open_) return true;
    if (end_ > next_) return true;  // bytes nobody asked for
    pollfd p{};
    p.fd = stream_.lowest_layer().native_handle();
    p.events = POLLIN;
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // Right after a TLS handshake the server may still send session tickets;
    // once a reply has been read, anything arriving unasked means the server
    // is closing (idle limit) or the stream is out of step.
    if (p.revents & POLLIN) return !tls_ || linesRead_ > 0;
    return false;
  }

  void Close() {
    open_ = false;
    CloseSocket();
  }

 private:
  void CloseSocket() {
    std::error_code ignored;
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
  }

  static std::string Reason(const std::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
        ec == asio::ssl::error::stream_truncated)
      return "o servidor encerrou a conexão";
    return ec.message();
  }

  static NetError Lost(const std::string& why) {
    return NetError(NetError::Kind::ConnectionLost, "Conexão com o servidor de aplicação perdida: " + why);
  }

  // A reply longer than the limit, naming the setting that sets it.
  NetError TooLong() const {
    std::string why = "resposta maior que o limite de " + std::to_string(options_.maxLineBytes) + " bytes";
    if (!options_.maxLineSetting.empty()) why += " (" + options_.maxLineSetting + ")";
    return Lost(why);
  }

  static constexpr std::size_t kSmallBuffer = 64 * 1024;
  static constexpr std::size_t kChunk = 256 * 1024;  // what a line read as it arrives is read by

  // Runs one asynchronous operation, started by `start` with its completion
  // handler, within `left`; returns the bytes it moved. On time-out (or no
  // time left) the channel is closed and TimedOut thrown, its text
  // `timedOut` and the channel's time limit; on failure closed and
  // ConnectionLost thrown.
  template <class Start>
  std::size_t Await(Start start, std::chrono::milliseconds left, const char* timedOut) {
    bool done = false;
    std::error_code ec;
    std::size_t n = 0;
    start([&](std::error_code e, std::size_t len) {
      ec = e;
      n = len;
      done = true;
    });
    if (left.count() <= 0 || !RunUntilDone(io_, done, left, [this] { CloseSocket(); })) {
      if (!done) {
        CloseSocket();
        io_.restart();
        io_.run();
      }
      Close();
      throw NetError(NetError::Kind::TimedOut,
                     std::string(timedOut) + DescribeSeconds(options_.readTimeout) + "; a conexão foi encerrada");
    }
    if (ec) {
      Close();
      throw Lost(Reason(ec));
    }
    return n;
  }

  // Reads what the stream has (at least a byte) after end_, within
  // `deadline`; closes the channel and throws on time-out or failure.
  void ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    end_ += Await([&](auto handler) { stream_.async_read_some(asio::buffer(buf_ + end_, cap_ - end_), handler); },
                  left, "O servidor de aplicação não respondeu em ");
  }

  // One line's bytes as a JsonInput: [begin_, lineEnd) of the buffer are
  // the bytes the reader still holds; `dropped` the line's bytes before them.
  class LineInput final : public data::JsonInput {
   public:
    explicit LineInput(AsioLineChannel& c)
        : c_(c), deadline_(std::chrono::steady_clock::now() + c.options_.readTimeout) {
      FindEnd(c_.begin_);
    }

    bool more(std::string_view& view, std::size_t keep) override {
      // What the reader holds: none before its first call.
      const std::size_t from = view.data() ? static_cast<std::size_t>(view.data() - c_.buf_) + keep : c_.begin_;
      dropped_ += from - c_.begin_;
      c_.begin_ = from;
      const std::size_t had = ViewEnd() - from;
      while (!ended_ && ViewEnd() - c_.begin_ == had) Fill();
      view = std::string_view(c_.buf_ + c_.begin_, ViewEnd() - c_.begin_);
      return view.size() > had;
    }

    // Reads and drops the rest of the line, up to and with its '\n'.
    void SkipRest() {
      while (!ended_) {
        dropped_ += c_.end_ - c_.begin_;
        c_.begin_ = c_.end_;
        Fill();
      }
      c_.next_ = lineEnd_ + 1;
      ++c_.linesRead_;
    }

   private:
    std::size_t ViewEnd() const { return ended_ ? lineEnd_ : c_.end_; }

    // Looks for the '\n' from `at` on.
    void FindEnd(std::size_t at) {
      const void* nl = std::memchr(c_.buf_ + at, '\n', c_.end_ - at);
      if (nl) {
        ended_ = true;
        lineEnd_ = static_cast<std::size_t>(static_cast<const char*>(nl) - c_.buf_);
      }
      if (dropped_ + (ViewEnd() - c_.begin_) > c_.options_.maxLineBytes) {
        c_.Close();
        throw c_.TooLong();
      }
    }

    // More bytes after the end of the buffer: the bytes held move to its
    // front (a token's start, rarely more), the buffer grows only when
    // they fill it.
    void Fill() {
      if (c_.begin_ > 0) {
        std::memmove(c_.buf_, c_.buf_ + c_.begin_, c_.end_ - c_.begin_);
        c_.end_ -= c_.begin_;
        c_.begin_ = 0;
      }
      if (c_.end_ == c_.cap_) c_.Resize(std::min(c_.cap_ * 2, c_.options_.maxLineBytes + 1 + kChunk));
      const std::size_t at = c_.end_;
      c_.ReadSome(deadline_);
      FindEnd(at);
    }

    AsioLineChannel& c_;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t dropped_ = 0;
    std::size_t lineEnd_ = 0;
    bool ended_ = false;
  };

  void Resize(std::size_t cap) {
    void* p = std::realloc(buf_, cap);
    if (!p) throw std::bad_alloc();
    buf_ = static_cast<char*>(p);
    cap_ = cap;
  }

  asio::io_context& io_;
  Stream& stream_;
  // Received bytes: [begin_, next_) the line handed out last, [next_, end_)
  // not yet handed out.
  char* buf_ = nullptr;
  std::size_t cap_ = 0, begin_ = 0, next_ = 0, end_ = 0;
  ConnectOptions options_;
  bool tls_;
  bool open_ = true;
  std::size_t linesRead_ = 0;
};

}  // namespace platform::net
