/*
 * Carries protocol lines over a plain TCP socket: Connect opens the socket and puts an
 * AsioLineChannel on it, and the other methods forward to that channel.
 */
#include "platform/net/TcpTransport.h"

#include <optional>

#include "platform/net/AsioLineChannel.h"

namespace platform::net {

// The channel keeps references to io and socket, so the order matters: members are destroyed in
// reverse, channel first and io last.
struct TcpTransport::Impl {
  asio::io_context io{1};
  asio::ip::tcp::socket socket{io};
  std::optional<AsioLineChannel<asio::ip::tcp::socket>> channel;
};

TcpTransport::TcpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpTransport::~TcpTransport() { Close(); }

std::unique_ptr<TcpTransport> TcpTransport::Connect(const std::string& host, int port,
                                                    const ConnectOptions& options) {
  // On the heap from the start, so those references stay valid when ownership passes to the
  // transport.
  auto impl = std::make_unique<Impl>();
  ConnectTcpSocket(impl->io, impl->socket, host, port, options.connectTimeout);
  impl->channel.emplace(impl->io, impl->socket, options, false);
  return std::unique_ptr<TcpTransport>(new TcpTransport(std::move(impl)));
}

void TcpTransport::SendLine(const std::string& line) { impl_->channel->SendLine(line); }
std::string TcpTransport::ReadLine() { return impl_->channel->ReadLine(); }
std::string_view TcpTransport::ReadLineView() { return impl_->channel->ReadLineView(); }
void TcpTransport::ReadLineInput(const std::function<void(data::JsonInput&)>& read) {
  impl_->channel->ReadLineInput(read);
}
bool TcpTransport::Stale() { return impl_->channel->Stale(); }
void TcpTransport::Close() {
  if (impl_ && impl_->channel) impl_->channel->Close();
}

}  // namespace platform::net
