#include "web/HttpServer.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "web/HttpConnection.h"
#include "web/SessionStore.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpServer::HttpServer(const GatewayParts& parts)
    : parts_(parts),
      acceptor_(parts.io),
      connections_(
          std::make_shared<ConnectionTable>(parts.options.maxConnections, parts.options.connectionsPerAddress)),
      acceptPause_(parts.io) {
  for (const std::string& name : parts.options.PublicNames()) publicNames_.insert(name);
}

void HttpServer::Listen() {
  const WebOptions& options = parts_.options;
  if (options.Tls()) {
    tls_.emplace(ssl::context::tls_server);
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    tls_->use_certificate_chain_file(options.tlsCert);
    tls_->use_private_key_file(options.tlsKey, ssl::context::pem);
  }
  auto address = asio::ip::make_address(options.listenHost == "localhost" ? "127.0.0.1" : options.listenHost);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(options.listenPort));
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
}

int HttpServer::Port() const { return acceptor_.local_endpoint().port(); }

void HttpServer::Start() { Accept(); }

void HttpServer::Stop() {
  beast::error_code ec;
  acceptor_.close(ec);
  acceptPause_.cancel();
}

bool HttpServer::HostAllowed(const http::request<http::string_body>& req) const {
  if (req.count(http::field::host) != 1) return false;
  const std::string name = HostNameOf(std::string(req[http::field::host]));
  return !name.empty() && publicNames_.count(name) > 0;
}

std::size_t HttpServer::ConnectionRoom() const {
  const std::size_t used =
      kReservedDescriptors + kDescriptorsPerSession * parts_.sessions.Count() + connections_->Total();
  return used < descriptorLimit_ ? descriptorLimit_ - used : 0;
}

// A connection over its address's cap is held a while unread, then closed:
// closed at once, a client that connects again in a loop would keep the
// gateway's thread busy accepting. Held ones are few and give way first.
void HttpServer::HoldOff(tcp::socket socket) {
  if (heldOff_ >= kMaxHeldOff || ConnectionRoom() <= kMaxHeldOff) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  struct Held {
    tcp::socket socket;
    asio::steady_timer timer;
    std::size_t& count;
    std::shared_ptr<ConnectionSlot> slot;
    Held(tcp::socket s, asio::io_context& io, std::size_t& held, const std::shared_ptr<ConnectionTable>& table)
        : socket(std::move(s)), timer(io), count(held), slot(std::make_shared<ConnectionSlot>(table, "")) {
      ++count;
    }
    ~Held() { --count; }
  };
  auto held = std::make_shared<Held>(std::move(socket), parts_.io, heldOff_, connections_);
  std::weak_ptr<Held> weak = held;
  held->slot->Waiting([weak] {
    if (auto h = weak.lock()) {
      beast::error_code ignored;
      h->socket.close(ignored);
      h->timer.cancel();
    }
  });
  held->timer.expires_after(kHoldOff);
  held->timer.async_wait([held](beast::error_code) {
    beast::error_code ignored;
    held->socket.close(ignored);
  });
}

void HttpServer::Accept() {
  acceptor_.async_accept(parts_.io, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      Accepted(std::move(socket));
    } else if (ec != asio::error::connection_aborted) {
      // Out of descriptors: a connection that only waits for a request
      // gives its own, and the new one is accepted at once.
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && connections_->GiveWayOldest())
        return Accept();
      // Nothing to free, or out of memory: the waiting connection stays in
      // the backlog, and accepting again at once would only spin. A pause
      // lets connections that end free what they hold.
      acceptPause_.expires_after(std::chrono::milliseconds(100));
      acceptPause_.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    Accept();
  });
}

void HttpServer::Accepted(tcp::socket socket) {
  std::string peer;
  beast::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (!ec) peer = remote.address().to_string();
  const auto admission = ec ? ConnectionTable::Admission::Full : connections_->Admit(peer, ConnectionRoom());
  if (admission == ConnectionTable::Admission::OverAddress) return HoldOff(std::move(socket));
  if (admission == ConnectionTable::Admission::Full) {
    // Over the caps with no connection to give way: closed at once, before
    // reading anything.
    socket.close(ec);
    return;
  }
  // A key's reply and the change it makes go out as small frames one after
  // the other: without this the second waits for the first's ACK.
  socket.set_option(tcp::no_delay(true), ec);
  if (tls_) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<HttpConnection<TlsStream>>(*this, TlsStream(beast::tcp_stream(std::move(socket)), *tls_), peer)
        ->Start();
  } else {
    std::make_shared<HttpConnection<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), peer)->Start();
  }
}

}  // namespace web
