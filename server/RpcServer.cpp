#include "server/RpcServer.h"

#define ASIO_STANDALONE 1
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/Request.h"

namespace server {

using asio::ip::tcp;

namespace {

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

// One client connection. All its handlers run on its own strand.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Stream stream, ServerContext ctx, const ListenOptions& options)
      : stream_(std::move(stream)),
        timer_(lowest(stream_).get_executor()),
        session_(ctx),
        options_(options) {}

  void start() {
    armTimer();
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      read();
    } else {
      auto self = this->shared_from_this();
      stream_.async_handshake(asio::ssl::stream_base::server, [self](const asio::error_code& ec) {
        if (ec) return self->close();
        self->read();
      });
    }
  }

 private:
  void armTimer() {
    timer_.expires_after(options_.idleTimeout);
    auto self = this->shared_from_this();
    timer_.async_wait([self](const asio::error_code& ec) {
      if (ec || self->closed_ || self->lingering_) return;
      self->onIdle();
    });
  }

  void onIdle() {
    if (closing_) return close();
    closing_ = true;
    if (writing_) return close();
    out_ = errorLine(nullptr, rpc_code::kInvalidRequest, "Conexão encerrada por inatividade.") + "\n";
    write();
  }

  void read() {
    reading_ = true;
    auto self = this->shared_from_this();
    stream_.async_read_some(asio::buffer(buf_), [self](const asio::error_code& ec, std::size_t n) {
      self->onRead(ec, n);
    });
  }

  void onRead(const asio::error_code& ec, std::size_t n) {
    reading_ = false;
    if (ec || closed_) return close();
    if (closing_) {
      // Closing: what still arrives is dropped.
      if (lingering_) read();
      return;
    }
    armTimer();
    in_.append(buf_.data(), n);
    std::size_t start = 0;
    for (;;) {
      const std::size_t nl = in_.find('\n', scanned_);
      if (nl == std::string::npos) break;
      std::string_view line(in_.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      bool closeAfter = false;
      if (nl - start > options_.maxLine) {
        out_ += errorLine(nullptr, rpc_code::kInvalidRequest, "Linha longa demais.") + "\n";
        closeAfter = true;
      } else if (!line.empty()) {
        std::string reply = session_.handle(line, closeAfter);
        if (!reply.empty()) out_ += reply + "\n";
      }
      start = nl + 1;
      scanned_ = start;
      if (closeAfter) {
        closing_ = true;
        break;
      }
    }
    in_.erase(0, start);
    scanned_ = in_.size();
    if (!closing_ && in_.size() > options_.maxLine) {
      out_ += errorLine(nullptr, rpc_code::kInvalidRequest, "Linha longa demais.") + "\n";
      closing_ = true;
    }
    if (!out_.empty()) return write();
    if (closing_) return linger();
    read();
  }

  void write() {
    writing_ = true;
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(out_), [self](const asio::error_code& ec, std::size_t) {
      self->writing_ = false;
      self->out_.clear();
      if (ec || self->closed_) return self->close();
      self->armTimer();
      if (self->closing_) return self->linger();
      self->read();
    });
  }

  // Half-closes and drains what the client still sends for a moment, so
  // that the last reply is not lost to a reset.
  void linger() {
    lingering_ = true;
    in_.clear();
    in_.shrink_to_fit();
    asio::error_code ignored;
    lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
    timer_.expires_after(std::chrono::seconds(2));
    auto self = this->shared_from_this();
    timer_.async_wait([self](const asio::error_code& ec) {
      if (ec != asio::error::operation_aborted) self->close();
    });
    if (!reading_) read();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    timer_.cancel();
    lowest(stream_).close(ignored);
  }

  Stream stream_;
  asio::steady_timer timer_;
  RpcSession session_;
  const ListenOptions& options_;
  std::array<char, 64 * 1024> buf_{};
  std::string in_;
  std::size_t scanned_ = 0;
  std::string out_;
  bool reading_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool lingering_ = false;
  bool closed_ = false;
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
  Impl(ServerContext ctx, ListenOptions options)
      : ctx_(ctx), options_(std::move(options)), acceptor_(io_), signals_(io_) {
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

  void run() {
    const int n = std::max(1, options_.threads);
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i) threads.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& t : threads) t.join();
  }

  void stop() {
    asio::post(io_, [this] {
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
  void accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](const asio::error_code& ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors or the like: wait a moment, keep serving.
        ctx_.log.event("accept failed: " + ec.message());
        auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        t->async_wait([this, t](const asio::error_code&) { accept(); });
        return;
      }
      asio::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (ssl_) {
        std::make_shared<Connection<asio::ssl::stream<tcp::socket>>>(
            asio::ssl::stream<tcp::socket>(std::move(socket), *ssl_), ctx_, options_)
            ->start();
      } else {
        std::make_shared<Connection<tcp::socket>>(std::move(socket), ctx_, options_)->start();
      }
      accept();
    });
  }

  ServerContext ctx_;
  ListenOptions options_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  std::optional<asio::ssl::context> ssl_;
};

RpcServer::RpcServer(ServerContext context, ListenOptions options)
    : impl_(std::make_unique<Impl>(context, std::move(options))) {}
RpcServer::~RpcServer() = default;
std::string RpcServer::address() const { return impl_->address(); }
std::uint16_t RpcServer::port() const { return impl_->port(); }
void RpcServer::run() { impl_->run(); }
void RpcServer::stop() { impl_->stop(); }
void RpcServer::stopOnSignals() { impl_->stopOnSignals(); }

}  // namespace server
