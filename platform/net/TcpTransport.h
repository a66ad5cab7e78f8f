#pragma once
// TcpTransport: lines over a plain TCP connection. A connection lost before
// any reply came is looked into once: a server that speaks TLS is reported
// as requiring it ("o servidor exige TLS", ConnectFailed).

#include <memory>
#include <string>

#include "platform/net/ConnectOptions.h"
#include "platform/net/Transport.h"

namespace platform::net {

class TcpTransport : public Transport {
 public:
  // Connects within options.connectTimeout. Throws NetError.
  static std::unique_ptr<TcpTransport> Connect(const std::string& host, int port, const ConnectOptions& options);
  ~TcpTransport() override;

  void SendLine(const std::string& line) override;
  std::string ReadLine() override;
  std::string_view ReadLineView() override;
  void ReadLineInput(const std::function<void(data::JsonInput&)>& read) override;
  bool Stale() override;
  void Close() override;

 private:
  struct Impl;
  explicit TcpTransport(std::unique_ptr<Impl> impl);
  template <class Op>
  auto Guarded(Op op) -> decltype(op());
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
