/*
 * Opens a verified TLS connection and carries text lines over it. Connect fills an Impl in a fixed
 * order: trust settings, stream, expected host, TCP connection, handshake, with one time budget
 * for the last two. The channel is created and a transport returned only after the handshake
 * succeeds; a failure leaves as an exception and the half-built Impl goes with its unique_ptr.
 * From then on the line methods just forward to the channel.
 */
#include "platform/net/TlsTransport.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <optional>

#include "platform/net/AsioLineChannel.h"

namespace platform::net {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Member order matters: destruction runs upwards, so the channel goes before the stream it was
// given, and the stream before its context and io.
struct TlsTransport::Impl {
  asio::io_context io{1};
  asio::ssl::context context{asio::ssl::context::tls_client};
  std::optional<TlsStream> stream;
  std::optional<AsioLineChannel<TlsStream>> channel;
};

TlsTransport::TlsTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsTransport::~TlsTransport() { Close(); }

std::unique_ptr<TlsTransport> TlsTransport::Connect(const std::string& host, int port,
                                                    const ConnectOptions& options) {
  auto failed = [&](const std::string& why) {
    return NetError(NetError::Kind::ConnectFailed,
                    "Não foi possível estabelecer conexão segura com o " + DescribeEndpoint(host, port) + ": " + why);
  };
  auto impl = std::make_unique<Impl>();
  SSL_CTX* ctx = impl->context.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  std::error_code ec;
  if (!options.caFile.empty()) {
    impl->context.load_verify_file(options.caFile, ec);
    if (ec) throw failed("não foi possível ler o arquivo de certificados " + options.caFile);
  } else {
    impl->context.set_default_verify_paths(ec);
    if (ec) throw failed("certificados confiáveis do sistema indisponíveis");
  }
  // Without verify_peer an OpenSSL client would finish the handshake even with a certificate that
  // fails the checks.
  impl->context.set_verify_mode(asio::ssl::verify_peer);

  // The stream takes the protocol floor and verify mode from the context when it is created, so
  // both are set above.
  impl->stream.emplace(impl->io, impl->context);
  SSL* ssl = impl->stream->native_handle();
  // The certificate must name the host: an IP address by its IP entries,
  // a DNS name by its DNS entries (sent as SNI too).
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Parsing serves only as a test: an error in `ec` means `host` is a DNS name.
  asio::ip::make_address(host, ec);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) throw failed("endereço inválido");
  } else {
    // Refuses patterns such as f*.example.com; *.example.com still matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
        SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
      throw failed("nome de servidor inválido");
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ConnectTcpSocket(impl->io, impl->stream->next_layer(), host, port, options.connectTimeout);
  // The handshake gets what TCP left over: of 5000 ms, 1200 spent connecting leave 3800.
  auto left = options.connectTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  bool done = false;
  impl->stream->async_handshake(asio::ssl::stream_base::client, [&](std::error_code e) {
    ec = e;
    done = true;
  });
  TlsStream& stream = *impl->stream;
  if (!RunUntilDone(impl->io, done, left, [&] {
        std::error_code ignored;
        stream.lowest_layer().close(ignored);
      }))
    throw NetError(NetError::Kind::TimedOut, "Não foi possível estabelecer conexão segura com o " +
                                                 DescribeEndpoint(host, port) + ": tempo de espera esgotado (" +
                                                 DescribeSeconds(options.connectTimeout) + ")");
  if (ec) {
    // Tells a refused certificate, a wrong host name included, from other handshake failures,
    // which keep asio's own text.
    long verify = SSL_get_verify_result(ssl);
    std::string why = verify != X509_V_OK
                          ? std::string("certificado do servidor recusado: ") + X509_verify_cert_error_string(verify)
                          : ec.message();
    std::error_code ignored;
    stream.lowest_layer().close(ignored);
    throw failed(why);
  }
  impl->channel.emplace(impl->io, *impl->stream, options, true);
  return std::unique_ptr<TlsTransport>(new TlsTransport(std::move(impl)));
}

void TlsTransport::SendLine(const std::string& line) { impl_->channel->SendLine(line); }
std::string TlsTransport::ReadLine() { return impl_->channel->ReadLine(); }
std::string_view TlsTransport::ReadLineView() { return impl_->channel->ReadLineView(); }
void TlsTransport::ReadLineInput(const std::function<void(data::JsonInput&)>& read) {
  impl_->channel->ReadLineInput(read);
}
bool TlsTransport::Stale() { return impl_->channel->Stale(); }
void TlsTransport::Close() {
  // Without a channel there is nothing to close.
  if (impl_ && impl_->channel) impl_->channel->Close();
}

}  // namespace platform::net
