#pragma once
// TlsTransport: lines over TLS 1.2 or later on a TCP connection. The server
// certificate must chain to the CA file of the options (or, without one, to
// the system's trusted certificates) and name the host it was reached by.

#include <memory>
#include <string>

#include "platform/net/ConnectOptions.h"
#include "platform/net/Transport.h"

namespace platform::net {

class TlsTransport : public Transport {
 public:
  // Connects and completes the handshake within options.connectTimeout.
  // Throws NetError (ConnectFailed also for a refused certificate).
  static std::unique_ptr<TlsTransport> Connect(const std::string& host, int port, const ConnectOptions& options);
  ~TlsTransport() override;

  void SendLine(const std::string& line) override;
  std::string ReadLine() override;
  std::string_view ReadLineView() override;
  void ReadLineInput(const std::function<void(data::JsonInput&)>& read) override;
  bool Stale() override;
  void Close() override;

 private:
  struct Impl;
  explicit TlsTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
