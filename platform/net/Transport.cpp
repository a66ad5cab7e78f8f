/*
 * Chooses the real transport by options.tls, and gives transports without incremental reading a
 * ReadLineInput that presents the whole line as one chunk.
 */
#include "platform/net/Transport.h"

#include "platform/data/JsonText.h"
#include "platform/net/TcpTransport.h"
#include "platform/net/TlsTransport.h"

namespace platform::net {

namespace {

// A line received whole, handed out at once.
class WholeLine final : public data::JsonInput {
 public:
  explicit WholeLine(std::string_view line) : line_(line) {}
  bool more(std::string_view& view, std::size_t keep) override {
    // End of input, reached on the second call or at once for an empty line: the view moves past
    // its `keep` bytes.
    if (given_ || line_.empty()) {
      view.remove_prefix(keep);
      return false;
    }
    given_ = true;
    view = line_;
    return true;
  }

 private:
  std::string_view line_;
  bool given_ = false;
};

}  // namespace

void Transport::ReadLineInput(const std::function<void(data::JsonInput&)>& read) {
  WholeLine line(ReadLineView());
  read(line);
}

std::unique_ptr<Transport> ConnectSocket(const std::string& host, int port, const ConnectOptions& options) {
  if (options.tls) return TlsTransport::Connect(host, port, options);
  return TcpTransport::Connect(host, port, options);
}

}  // namespace platform::net
