#pragma once
// The line client and the figures helper of the server benchmarks: a
// blocking JSON-RPC client over loopback TCP, connecting from a loopback
// source address of its choice, with a send and receive timeout. Failures
// show as false or an empty optional; roundTrip() throws instead, for the
// measured loops where a failure ends the benchmark.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A connected socket, or -1.
inline int connectTo(int port, double timeoutSeconds, const char* source = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{static_cast<time_t>(timeoutSeconds),
             static_cast<suseconds_t>((timeoutSeconds - static_cast<double>(static_cast<time_t>(timeoutSeconds))) *
                                      1e6)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

class LineClient {
 public:
  using json = nlohmann::json;

  explicit LineClient(int port, double timeoutSeconds = 60, const char* source = "127.0.0.1")
      : fd_(connectTo(port, timeoutSeconds, source)) {}
  ~LineClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;
  bool ok() const { return fd_ >= 0; }

  bool send(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::optional<std::string> readLine() {
    // Only the bytes not searched yet are searched for the line's end, so
    // a long reply costs one pass, not one pass per piece read.
    std::size_t searched = 0;
    bool waited = false;
    for (;;) {
      auto nl = buf_.find('\n', searched);
      if (nl != std::string::npos) {
        std::string out = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return out;
      }
      searched = buf_.size();
      char tmp[1 << 16];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return std::nullopt;
      if (!waited) firstByte_ = std::chrono::steady_clock::now();
      waited = true;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // Sends a line and returns its reply; throws when either fails.
  std::string roundTrip(const std::string& line) {
    if (!ok() || !send(line)) throw std::runtime_error("send failed");
    auto reply = readLine();
    if (!reply) throw std::runtime_error("no reply");
    return *reply;
  }
  std::string request(const std::string& method, const json& params) {
    return json({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}}).dump() + "\n";
  }
  std::optional<json> call(const std::string& method, const json& params) {
    if (!ok() || !send(request(method, params))) return std::nullopt;
    auto line = readLine();
    if (!line) return std::nullopt;
    json j = json::parse(*line, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  }
  // When the first read of the last readLine() that had to wait returned.
  std::chrono::steady_clock::time_point firstByte() const { return firstByte_; }
  bool login(const std::string& op, const std::string& password) {
    auto r = call("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", op}, {"password", password}});
    return r && r->contains("result");
  }

 private:
  int fd_;
  int id_ = 0;
  std::string buf_;
  std::chrono::steady_clock::time_point firstByte_{};
};

}  // namespace bench
