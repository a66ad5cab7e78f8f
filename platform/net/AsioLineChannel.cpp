/*
 * Opens the TCP connection a line channel runs on, and words the endpoint and time-out for
 * messages. The host is resolved first and the addresses found are then tried; each step starts an
 * asynchronous operation and runs the io_context until its handler sets a flag. Failures of either
 * step are thrown as NetError.
 */
#include "platform/net/AsioLineChannel.h"

#include <cstdio>

namespace platform::net {

std::string DescribeSeconds(std::chrono::milliseconds ms) {
  auto count = ms.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld,%03lld", static_cast<long long>(count / 1000),
                static_cast<long long>(count % 1000));
  // 1500 ms gives "1,500", cut to "1,5". Whole seconds have returned above, so a nonzero digit
  // stops the loop before the comma.
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  return s + " s";
}

std::string DescribeEndpoint(const std::string& host, int port) {
  return "servidor de aplicação em " + host + ":" + std::to_string(port);
}

void ConnectTcpSocket(asio::io_context& io, asio::ip::tcp::socket& socket, const std::string& host, int port,
                      std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Both steps share this deadline: of 10 s, a lookup taking 4 s leaves 6 s to connect.
  const auto deadline = Clock::now() + timeout;
  auto remaining = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
  auto failed = [&](const std::string& why) {
    return NetError(NetError::Kind::ConnectFailed,
                    "Não foi possível conectar ao " + DescribeEndpoint(host, port) + ": " + why);
  };
  auto timedOut = [&] {
    return NetError(NetError::Kind::TimedOut, "Não foi possível conectar ao " + DescribeEndpoint(host, port) +
                                                  ": tempo de espera esgotado (" + DescribeSeconds(timeout) + ")");
  };
  if (port < 1 || port > 65535) throw failed("porta inválida");

  asio::ip::tcp::resolver resolver(io);
  asio::ip::tcp::resolver::results_type endpoints;
  bool done = false;
  std::error_code ec;
  resolver.async_resolve(host, std::to_string(port), [&](std::error_code e, asio::ip::tcp::resolver::results_type r) {
    ec = e;
    endpoints = std::move(r);
    done = true;
  });
  // Even on time-out the handler has run before this throws, so it cannot touch these locals
  // later.
  if (!RunUntilDone(io, done, remaining(), [&] { resolver.cancel(); })) throw timedOut();
  if (ec) throw failed(ec.message());

  // Left true, it would make a connect that ran out of time count as finished.
  done = false;
  asio::async_connect(socket, endpoints, [&](std::error_code e, const asio::ip::tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (!RunUntilDone(io, done, remaining(), [&] {
        std::error_code ignored;
        socket.close(ignored);
      }))
    throw timedOut();
  if (ec) {
    std::error_code ignored;
    socket.close(ignored);
    throw failed(ec.message());
  }
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
}

}  // namespace platform::net
