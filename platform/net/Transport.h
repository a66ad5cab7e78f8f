#pragma once
// Transport: a connection that carries lines — the only thing the JSON-RPC
// client needs from the network, so that tests can put a scripted or failing
// one in its place. TcpTransport and TlsTransport are the real ones.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/ConnectOptions.h"

namespace platform::data {
class JsonInput;
}

namespace platform::net {

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends `line` followed by '\n'. REQUIRES: `line` holds no '\n'.
  // Throws NetError (ConnectionLost, TimedOut); the transport is then closed.
  virtual void SendLine(const std::string& line) = 0;

  // The next line received, without its '\n'. Throws NetError
  // (ConnectionLost on end of stream or a line over the limit, TimedOut);
  // the transport is then closed.
  virtual std::string ReadLine() = 0;
  // The same as a view, valid until the next read: the real transports hand
  // out their receive buffer, so a large reply is held once.
  virtual std::string_view ReadLineView() {
    viewLine_ = ReadLine();
    return viewLine_;
  }
  // The next line as it arrives: `read` gets an input over its bytes
  // (without the '\n'). The real transports refill it from the connection
  // into a reused buffer, so a large line is never held whole and is
  // decoded while the rest of it is still coming. What `read` leaves unread
  // is read and dropped when it returns or throws (but for NetError), so the
  // next line is read in step. This one hands out ReadLineView whole.
  virtual void ReadLineInput(const std::function<void(data::JsonInput&)>& read);

  // True when the connection must not carry a new request: it is closed, the
  // peer has closed it, or the peer sent something nobody asked for (an
  // idle-limit notice before closing). Does not block.
  virtual bool Stale() = 0;

  // Idempotent.
  virtual void Close() = 0;

 private:
  std::string viewLine_;  // ReadLineView of a transport that only copies lines out
};

// Makes a connected transport to host:port. Throws NetError (ConnectFailed,
// TimedOut).
using Connector =
    std::function<std::unique_ptr<Transport>(const std::string& host, int port, const ConnectOptions& options)>;

// The real connector: TLS when options.tls, plain TCP otherwise.
std::unique_ptr<Transport> ConnectSocket(const std::string& host, int port, const ConnectOptions& options);

}  // namespace platform::net
