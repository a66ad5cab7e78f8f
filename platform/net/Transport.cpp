#include "platform/net/Transport.h"

#include "platform/net/TcpTransport.h"
#include "platform/net/TlsTransport.h"

namespace platform::net {

std::unique_ptr<Transport> ConnectSocket(const std::string& host, int port,
                                         const ConnectOptions& options) {
  if (options.tls) return TlsTransport::Connect(host, port, options);
  return TcpTransport::Connect(host, port, options);
}

}  // namespace platform::net
