#pragma once
// HttpServer: brv-web's listening socket and its HTTP connections (plain or
// TLS). Accepts within the caps of connections in all and per address and
// of the descriptors the process may hold (ConnectionLimits), and serves
// each request (HttpConnection.h): the routes of Gateway.h, the page files,
// the session cookie and the security headers; a WebSocket upgrade becomes
// the session's WsConnection.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "web/ConnectionLimits.h"
#include "web/GatewayParts.h"

namespace web {

class HttpServer {
 public:
  explicit HttpServer(const GatewayParts& parts);

  // Loads the TLS certificate when there is one and binds (throws on failure).
  void Listen();
  int Port() const;
  // Accepts until Stop (the gateway's thread).
  void Start();
  void Stop();

  const GatewayParts& Parts() const { return parts_; }
  const std::shared_ptr<ConnectionTable>& Connections() const { return connections_; }
  // A request for a host name of ours only: a page of another name that
  // resolves to this address (DNS rebinding) is refused.
  bool HostAllowed(const boost::beast::http::request<boost::beast::http::string_body>& req) const;

 private:
  using tcp = boost::asio::ip::tcp;

  void Accept();
  void Accepted(tcp::socket socket);
  void HoldOff(tcp::socket socket);
  // Descriptors still free for client connections.
  std::size_t ConnectionRoom() const;

  const GatewayParts& parts_;
  std::optional<boost::asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  std::set<std::string> publicNames_;  // what a request's Host may name
  std::shared_ptr<ConnectionTable> connections_;
  boost::asio::steady_timer acceptPause_;
  // The descriptors this process may hold, and those kept for what is not a
  // client connection: standard streams, the acceptor and the event loop,
  // logins with the server, files served.
  std::size_t descriptorLimit_ = RaiseDescriptorLimit();
  static constexpr std::size_t kReservedDescriptors = 32;
  // A session holds the pipes of its host and, until the host starts, its
  // login's connection.
  static constexpr std::size_t kDescriptorsPerSession = 3;
  // Connections over their address's cap, held unread before they close.
  std::size_t heldOff_ = 0;
  static constexpr std::size_t kMaxHeldOff = 256;
  static constexpr std::chrono::seconds kHoldOff{1};
};

}  // namespace web
