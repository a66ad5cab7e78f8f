#include "AttackTools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace webbench::attack {

using nlohmann::json;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The n-th of a range of loopback addresses 127.A.x.y (x, y from 1), never
// 127.0.0.1 or 127.0.0.2 when A is 0.
std::string Address(int a, long n) {
  const long x = 1 + (n / 250) % 250, y = 1 + n % 250;
  return "127." + std::to_string(a) + "." + std::to_string(x) + "." + std::to_string(y);
}

// A blocking socket connected from `from` to the loopback port, with send
// and receive time-outs; -1 on failure.
int ConnectFrom(int port, const std::string& from, double timeoutSeconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto whole = static_cast<time_t>(timeoutSeconds);
  timeval tv{whole, static_cast<suseconds_t>((timeoutSeconds - static_cast<double>(whole)) * 1e6)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  // The port is chosen at connect, for this destination: bound with port 0
  // alone, every socket of the run takes a port of its own, and tens of
  // thousands of closed connections (TIME-WAIT) make each bind slow and
  // then fail.
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}


// One HTTP response (its body by Content-Length); false on close or time-out.
bool ReadResponse(int fd, Response* r) {
  std::string buf;
  char tmp[16384];
  std::size_t end = std::string::npos;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
  r->head = buf.substr(0, end + 2);
  if (r->head.size() < 12) return false;
  r->status = std::atoi(r->head.c_str() + 9);
  const std::size_t length = static_cast<std::size_t>(std::atol(r->Header("content-length").c_str()));
  r->body = buf.substr(end + 4);
  while (r->body.size() < length) {
    const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    r->body.append(tmp, static_cast<std::size_t>(n));
  }
  return true;
}

std::string Request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& origin, const std::string& body, const std::string& cookie) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!origin.empty()) r += "Origin: " + origin + "\r\n";
  if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
  r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

std::string LoginBody(const std::string& password) {
  return json{{"operator", "0042"}, {"password", password}}.dump();
}

// What /proc tells of a process.
long RssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
double CpuSeconds(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
long OpenFds(int pid) {
  std::error_code ec;
  long n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}
// The bytes of the files under a folder now (files come and go meanwhile).
long long FolderBytes(const std::string& dir) {
  std::error_code ec;
  long long n = 0;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2)) {
      const auto size = it->file_size(e2);
      if (!e2) n += static_cast<long long>(size);
    }
  }
  return n;
}

int PortIn(const std::string& output) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("listening on [^\\n]*127\\.0\\.0\\.1:([0-9]+)"))) return 0;
  return std::stoi(m[1]);
}

}  // namespace webbench::attack
