#pragma once
// The attack benchmark's tools: loopback sockets from chosen source
// addresses, HTTP requests and responses read by hand, and what /proc tells
// of a process.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace webbench::attack {

// The p-th quantile (0..1) of `v`, 0 for none.
double Percentile(std::vector<double> v, double p);
std::string ReadFile(const std::string& path);
// The n-th of a range of loopback addresses 127.A.x.y (x, y from 1), never
// 127.0.0.1 or 127.0.0.2 when A is 0.
std::string Address(int a, long n);
// A blocking socket connected from `from` to the loopback port, with send
// and receive time-outs; -1 on failure.
int ConnectFrom(int port, const std::string& from, double timeoutSeconds);
bool SendAll(int fd, const std::string& bytes);

struct Response {
  int status = 0;
  std::string head, body;
  std::string Header(const std::string& name) const {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    auto start = at + 3 + name.size();
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// One HTTP response (its body by Content-Length); false on close or time-out.
bool ReadResponse(int fd, Response* r);
std::string Request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& origin, const std::string& body, const std::string& cookie = "");
std::string LoginBody(const std::string& password);

// What /proc tells of a process.
long RssKiB(int pid);
double CpuSeconds(int pid);
long OpenFds(int pid);
// The bytes of the files under a folder now (files come and go meanwhile).
long long FolderBytes(const std::string& dir);
// The port a brv-web's output says it listens on, 0 for none.
int PortIn(const std::string& output);

}  // namespace webbench::attack
