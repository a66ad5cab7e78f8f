#include "platform/net/TcpTransport.h"

#include <optional>

#include "platform/net/AsioLineChannel.h"

namespace platform::net {

struct TcpTransport::Impl {
  asio::io_context io{1};
  asio::ip::tcp::socket socket{io};
  std::optional<AsioLineChannel<asio::ip::tcp::socket>> channel;
  std::string host;
  int port = 0;
  ConnectOptions options;
  bool answered = false;  // a line came back on this connection
};

namespace {

// Whether the server at host:port answers a TLS handshake (its certificate
// not checked: only whether it speaks TLS at all), within the connect time.
bool SpeaksTls(const std::string& host, int port, const ConnectOptions& options) {
  try {
    asio::io_context io{1};
    asio::ssl::context context{asio::ssl::context::tls_client};
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    ConnectTcpSocket(io, stream.next_layer(), host, port, options.connectTimeout);
    bool done = false;
    std::error_code ec;
    stream.async_handshake(asio::ssl::stream_base::client, [&](std::error_code e) {
      ec = e;
      done = true;
    });
    if (!RunUntilDone(io, done, options.connectTimeout, [&] {
          std::error_code ignored;
          stream.lowest_layer().close(ignored);
        }))
      return false;
    std::error_code ignored;
    stream.lowest_layer().close(ignored);
    return !ec;
  } catch (...) {
    return false;
  }
}

}  // namespace

TcpTransport::TcpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpTransport::~TcpTransport() { Close(); }

std::unique_ptr<TcpTransport> TcpTransport::Connect(const std::string& host, int port,
                                                    const ConnectOptions& options) {
  auto impl = std::make_unique<Impl>();
  ConnectTcpSocket(impl->io, impl->socket, host, port, options.connectTimeout);
  impl->channel.emplace(impl->io, impl->socket, options, false);
  impl->host = host;
  impl->port = port;
  impl->options = options;
  return std::unique_ptr<TcpTransport>(new TcpTransport(std::move(impl)));
}

// A server that wants TLS closes a plain connection at its first line
// without a word: before anything came back, a lost connection is looked
// into once, so that the user reads that the server requires TLS instead of
// that it closed the connection.
template <class Op>
auto TcpTransport::Guarded(Op op) -> decltype(op()) {
  try {
    if constexpr (std::is_void_v<decltype(op())>) {
      op();
    } else {
      auto result = op();
      impl_->answered = true;
      return result;
    }
  } catch (const NetError& e) {
    if (e.kind() != NetError::Kind::ConnectionLost || impl_->answered) throw;
    impl_->answered = true;
    if (SpeaksTls(impl_->host, impl_->port, impl_->options))
      throw NetError(NetError::Kind::ConnectFailed, "Não foi possível conversar com o " +
                                                        DescribeEndpoint(impl_->host, impl_->port) +
                                                        ": o servidor exige TLS (conecte com TLS, opção --tls)");
    throw;
  }
}

void TcpTransport::SendLine(const std::string& line) {
  Guarded([&] { impl_->channel->SendLine(line); });
}
std::string TcpTransport::ReadLine() {
  return Guarded([&] { return impl_->channel->ReadLine(); });
}
std::string_view TcpTransport::ReadLineView() {
  return Guarded([&] { return impl_->channel->ReadLineView(); });
}
void TcpTransport::ReadLineInput(const std::function<void(data::JsonInput&)>& read) {
  Guarded([&] { impl_->channel->ReadLineInput(read); });
  impl_->answered = true;
}
bool TcpTransport::Stale() { return impl_->channel->Stale(); }
void TcpTransport::Close() {
  if (impl_ && impl_->channel) impl_->channel->Close();
}

}  // namespace platform::net
