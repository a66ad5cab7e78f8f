// A real user's login through brv-web, alone and beside each attack, in one
// run (see AttackBench.h). brv-server runs with --trusted-gateway 127.0.0.1
// so that it counts each browser's address apart. Attackers use loopback
// source addresses of their own (any 127/8 address is bound before connect),
// the user always 127.0.0.1. Phases:
//   guessers, one        wrong passwords of 0042 from 127.0.0.2 only (past its
//                        per-address cap)
//   guessers, rotating   the same, each from a new 127.0.x.y
//   foreign host/origin  a flood of requests naming evil.example
//   half-sent            1,000 request heads never finished, from 250 addresses
//   uploads              signed-in sessions sending ~2 MB files with no dialog open
//   descriptor limit     a second gateway started with RLIMIT_NOFILE 256,
//                        flooded with 600 half-sent requests (its own alone)

#include "AttackBench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AttackTools.h"
#include "ChildProcess.h"
#include "common/BenchDatabase.h"
#include "DemoServer.h"
#include "server/DatabaseUrl.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"

namespace webbench {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using namespace attack;

// A brv-web whose session folders are under runDir; fdLimit > 0 starts it
// through a shell that sets RLIMIT_NOFILE (soft and hard) before exec.
struct Web {
  qttest::ChildProcess process;
  int port = 0;
  std::string runDir;
  bool Start(int serverPort, const std::string& dir, const std::string& name, int fdLimit) {
    runDir = dir + "/" + name;
    ::mkdir(runDir.c_str(), 0700);
    std::vector<std::string> args;
    if (fdLimit > 0) args = {"/bin/sh", "-c", "ulimit -n " + std::to_string(fdLimit) + " && exec \"$@\"", "sh"};
    for (const std::string& a :
         {std::string(BRV_WEB_EXE), std::string("--listen"), std::string("127.0.0.1:0"), std::string("--server-port"),
          std::to_string(serverPort), std::string("--host"), std::string(BRV_HOST_EXE), std::string("--static"),
          std::string(BRV_WEB_STATIC), std::string("--expense-name"), std::string("Material de Escritório"),
          std::string("--sessions-per-operator"), std::string("64")})
      args.push_back(a);
    if (!process.Start(args, {{"XDG_RUNTIME_DIR", runDir}}, dir + "/" + name + ".log") ||
        !process.WaitForOutput("listening on", std::chrono::seconds(30)) || (port = PortIn(process.Output())) == 0) {
      std::fprintf(stderr, "brv-web (%s) did not start:\n%s\n", name.c_str(), process.Output().c_str());
      return false;
    }
    return true;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Origin() const { return "http://" + Host(); }
};

// What an attack did: replies by status (0: none, closed or timed out).
struct Attack {
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::array<std::atomic<long>, 600> statuses{};
  std::atomic<long> held{0}, reopened{0}, connectFailed{0};
  void Count(int status) { statuses[static_cast<std::size_t>(std::clamp(status, 0, 599))]++; }
  std::string Summary() const {
    std::string s;
    for (std::size_t i = 0; i < statuses.size(); ++i)
      if (const long n = statuses[i].load())
        s += (s.empty() ? "" : ", ") + (i ? std::to_string(i) : "none") + " x" + std::to_string(n);
    return s.empty() ? "no replies" : s;
  }
};

// Sends `request` from a new connection (from the address `from(n)`),
// reads the reply and closes, until stopped; `threads` at once.
void RequestFlood(Attack& a, int port, int threads, const std::function<std::string(long)>& from,
                  const std::function<std::string(long)>& request) {
  std::atomic<long> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      while (!a.stop) {
        const long n = next++;
        const int fd = ConnectFrom(port, from(n), 3);
        if (fd < 0) {
          a.connectFailed++;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        Response r;
        if (SendAll(fd, request(n)) && ReadResponse(fd, &r)) a.Count(r.status);
        else a.Count(0);
        ::close(fd);
      }
    });
  a.ready = true;
  for (auto& t : pool) t.join();
}

// `count` request heads never finished, from `addresses` addresses; those the
// gateway closes are opened again, until stopped.
void HalfSent(Attack& a, int port, int count, int addressRange, int addresses) {
  const std::string head = "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nX-Waiting: ";
  std::vector<int> fds(static_cast<std::size_t>(count), -1);
  auto open = [&](int i) {
    const int fd = ConnectFrom(port, Address(addressRange, i % addresses), 3);
    if (fd < 0) {
      a.connectFailed++;
      return -1;
    }
    if (!SendAll(fd, head)) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  for (int i = 0; i < count && !a.stop; ++i) fds[static_cast<std::size_t>(i)] = open(i);
  a.ready = true;
  while (!a.stop) {
    long held = 0;
    for (int i = 0; i < count; ++i) {
      int& fd = fds[static_cast<std::size_t>(i)];
      if (fd >= 0) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0) {  // the gateway answered or closed it
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0 && !a.stop) {
        fd = open(i);
        if (fd >= 0) a.reopened++;
      }
      if (fd >= 0) ++held;
    }
    a.held = held;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// A signed-in session from `from` with its screen open over the WebSocket,
// sending files of ~2 MB with no file dialog open, until stopped.
void Uploader(Attack& a, const Web& web, const std::string& password, const std::string& from,
              const std::string& content, std::atomic<int>* started) {
  try {
    std::string cookie;
    {
      const int fd = ConnectFrom(web.port, from, 30);
      Response r;
      if (fd < 0 || !SendAll(fd, Request("POST", "/api/login", web.Host(), web.Origin(), LoginBody(password))) ||
          !ReadResponse(fd, &r) || r.status != 200) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "uploader: login failed (%d)\n", r.status);
        (*started)++;
        return;
      }
      ::close(fd);
      const std::string set = r.Header("set-cookie");
      cookie = set.substr(0, set.find(';'));
    }
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(web.port)));
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      req.set(beast::http::field::cookie, cookie);
      req.set(beast::http::field::origin, web.Origin());
    }));
    ws.read_message_max(64 * 1024 * 1024);
    ws.handshake(web.Host(), "/ws?mode=standalone");
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(60));
    auto next = [&]() {
      beast::flat_buffer b;
      ws.read(b);
      return json::parse(beast::buffers_to_string(b.data()), nullptr, false);
    };
    json m;
    do m = next();
    while (m.value("type", "") != "state" && m.value("type", "") != "ended");
    (*started)++;
    if (m.value("type", "") == "ended") return;
    for (int id = 1; !a.stop; ++id) {
      const std::string text = json{{"cmd", "file"}, {"id", id}, {"name", "data.csv"}, {"content", content}}.dump();
      beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
      ws.write(asio::buffer(text));
      for (;;) {
        m = next();
        const std::string type = m.value("type", "");
        if (type == "reply" && m.value("id", 0) == id) {
          a.Count(m.value("ok", false) ? 200 : 403);  // 200: taken, 403: refused
          break;
        }
        if (type == "ended") {
          a.Count(0);
          return;
        }
      }
    }
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
  } catch (const std::exception& e) {
    if (!a.stop) std::fprintf(stderr, "uploader: %s\n", e.what());
    a.Count(0);
  }
}

struct Figures {
  std::vector<double> ms;
  int failed = 0;
  std::string error;
  double cpuPercent = 0;
  double recoverySeconds = 0;  // from the attack's end to the user's login answering within 1 s
  long rssMaxKiB = 0, fdsMax = 0;
  long long folderMax = 0;
  double p50() const { return Percentile(ms, 0.5); }
  double p99() const { return Percentile(ms, 0.99); }
};

// The user signs in and out again and again from 127.0.0.1 for `seconds`
// (at least once), the gateway's process sampled meanwhile. A login is timed
// from its connect to its reply's last byte.
Figures UserLogins(const Web& web, const std::string& password, double seconds) {
  Figures f;
  const int pid = static_cast<int>(web.process.Pid());
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      f.rssMaxKiB = std::max(f.rssMaxKiB, RssKiB(pid));
      f.fdsMax = std::max(f.fdsMax, OpenFds(pid));
      f.folderMax = std::max(f.folderMax, FolderBytes(web.runDir));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const double cpu0 = CpuSeconds(pid);
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const std::string login = Request("POST", "/api/login", web.Host(), web.Origin(), LoginBody(password));
  do {
    const auto t0 = Clock::now();
    const int fd = ConnectFrom(web.port, "127.0.0.1", 20);
    Response r;
    const bool answered = fd >= 0 && SendAll(fd, login) && ReadResponse(fd, &r);
    const auto t1 = Clock::now();
    if (answered && r.status == 200) {
      f.ms.push_back(Ms(t1 - t0));
      const std::string set = r.Header("set-cookie");
      Response out;
      if (!SendAll(fd, Request("POST", "/api/logout", web.Host(), web.Origin(), "", set.substr(0, set.find(';')))) ||
          !ReadResponse(fd, &out) || out.status != 200) {
        ++f.failed;
        if (f.error.empty()) f.error = "logout " + std::to_string(out.status);
      }
    } else {
      ++f.failed;
      if (f.error.empty())
        f.error = fd < 0      ? "no connection"
                  : !answered ? "no reply in " + std::to_string(static_cast<int>(Ms(t1 - t0))) + " ms"
                              : std::to_string(r.status) + " " + r.body;
    }
    if (fd >= 0) ::close(fd);
  } while (Clock::now() < end);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.cpuPercent = 100.0 * (CpuSeconds(pid) - cpu0) / wall;
  done = true;
  sampler.join();
  return f;
}

void Print(const char* what, const Figures& f, const Figures* alone, const std::string& attack) {
  std::printf("  %-40s p50 %7.1f ms  p99 %7.1f ms", what, f.p50(), f.p99());
  if (alone && alone->p99() > 0 && !f.ms.empty()) std::printf("  ratio %5.2fx", f.p99() / alone->p99());
  std::printf("  (%zu logins, %d failed)\n", f.ms.size(), f.failed);
  std::printf("  %-40s gateway RSS max %.1f MiB, CPU %.0f%%, fds max %ld, session folders max %lld bytes\n", "",
              static_cast<double>(f.rssMaxKiB) / 1024.0, f.cpuPercent, f.fdsMax, f.folderMax);
  if (!attack.empty())
    std::printf("  %-40s attack: %s; the user's login answered within 1 s again %.1f s after it\n", "",
                attack.c_str(), f.recoverySeconds);
  if (!f.error.empty()) std::printf("  %-40s first failure: %s\n", "", f.error.c_str());
  std::fflush(stdout);
}

// Runs `attack` on threads of its own, waits for it to be under way, measures
// the user meanwhile and stops it.
Figures UnderAttack(const Web& web, const std::string& password, double seconds, Attack& a,
                    const std::function<void(Attack&)>& attack) {
  std::thread t([&] { attack(a); });
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!a.ready && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures f = UserLogins(web, password, seconds);
  a.stop = true;
  t.join();
  // Lets the gateway finish what the attack left (queued logins, held
  // connections) before the next phase: until the user's login answers
  // within a second again, at most a minute.
  const auto stopped = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  while (Clock::now() - stopped < std::chrono::seconds(60)) {
    const Figures probe = UserLogins(web, password, 0);
    if (probe.failed == 0 && probe.p99() < 1000) break;
  }
  f.recoverySeconds = std::chrono::duration<double>(Clock::now() - stopped).count();
  return f;
}

}  // namespace

int RunAttacks(double seconds) {
  const std::string dir = qttest::MakeScratchDir("brv-web-attack");
  std::string dbFile, passwordFile;
  if (dir.empty() || !benchdb::MakeDatabase(dir, 200, &dbFile, &passwordFile)) return 1;
  const std::string password = ReadFile(passwordFile);
  int failures = 0;
  {
    qttest::ChildProcess server;
    if (!server.Start({BRV_SERVER_EXE, "--db", "sqlite:" + dbFile, "--listen", "127.0.0.1:0", "--quiet",
                       "--trusted-gateway", "127.0.0.1"},
                      {}, dir + "/server.log") ||
        !server.WaitForOutput("listening on ", std::chrono::seconds(30))) {
      std::fprintf(stderr, "brv-server did not start:\n%s\n", server.Output().c_str());
      qttest::RemoveTree(dir);
      return 1;
    }
    const int serverPort = PortIn(server.Output());
    Web web, low;
    if (serverPort == 0 || !web.Start(serverPort, dir, "web", 0) || !low.Start(serverPort, dir, "web-256", 256)) {
      qttest::RemoveTree(dir);
      return 1;
    }
    const std::string wrong = R"({"operator":"0042","password":"guess-)";
    std::printf("A user's login through brv-web (POST /api/login from 127.0.0.1, plain HTTP), %.0f s a phase\n",
                seconds);
    UserLogins(web, password, 0.5);  // warms the caches
    const Figures alone = UserLogins(web, password, seconds);
    Print("alone", alone, nullptr, "");

    // Each guessers' phase on a fresh gateway (same settings, same server):
    // the failures one phase leaves in the gateway's back-off would hold back
    // the next phase's guessers before they reach it.
    auto guessers = [&](const char* what, const std::string& name, const std::function<std::string(long)>& from) {
      Web fresh;
      if (!fresh.Start(serverPort, dir, name, 0)) {
        ++failures;
        return;
      }
      auto guessHere = [&](long n) {
        return Request("POST", "/api/login", fresh.Host(), fresh.Origin(), wrong + std::to_string(n) + "\"}");
      };
      UserLogins(fresh, password, 0.3);
      Attack a;
      const Figures f = UnderAttack(fresh, password, seconds, a,
                                    [&](Attack& at) { RequestFlood(at, fresh.port, 200, from, guessHere); });
      Print(what, f, &alone, a.Summary());
      fresh.process.Stop();
    };
    guessers("200 guessers from 127.0.0.2", "web-one", [](long) { return std::string("127.0.0.2"); });
    guessers("200 guessers, a new 127.0.x.y each", "web-rotating", [](long n) { return Address(0, 500 + n); });
    {
      Attack a;
      const std::string right = LoginBody(password);
      const Figures f = UnderAttack(web, password, seconds, a, [&](Attack& at) {
        RequestFlood(
            at, web.port, 64, [](long n) { return Address(2, n); },
            [&](long n) {
              switch (n % 3) {
                case 0: return Request("POST", "/api/login", "evil.example", "http://evil.example", right);
                case 1: return Request("POST", "/api/login", web.Host(), "http://evil.example", right);
                default: return Request("GET", "/", "evil.example:" + std::to_string(web.port), "", "");
              }
            });
      });
      Print("64 senders naming evil.example", f, &alone, a.Summary());
    }
    {
      Attack a;
      const Figures f =
          UnderAttack(web, password, seconds, a, [&](Attack& at) { HalfSent(at, web.port, 1000, 3, 250); });
      Print("1,000 half-sent requests, 250 addresses", f, &alone,
            "held at the end " + std::to_string(a.held.load()) + ", opened again " +
                std::to_string(a.reopened.load()) + ", connects failed " + std::to_string(a.connectFailed.load()));
    }
    {
      Attack a;
      std::string content;  // base64 of 2,000,001 bytes of 'A'
      content.reserve(2666668);
      for (int i = 0; i < 666667; ++i) content += "QUFB";
      const int sessions = 8;
      std::atomic<int> started{0};
      const Figures f = UnderAttack(web, password, seconds, a, [&](Attack& at) {
        std::vector<std::thread> pool;
        for (int i = 0; i < sessions; ++i)
          pool.emplace_back(
              [&, i] { Uploader(at, web, password, "127.0.0." + std::to_string(3 + i), content, &started); });
        while (started < sessions && !at.stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        at.ready = true;
        for (auto& t : pool) t.join();
      });
      Print("8 sessions uploading 2 MB, no dialog", f, &alone,
            a.Summary() + " (200: taken, 403: refused); session folders now " +
                std::to_string(FolderBytes(web.runDir)) + " bytes");
    }
    const Figures again = UserLogins(web, password, seconds);
    Print("alone again", again, &alone, "");

    std::printf("A second gateway started with RLIMIT_NOFILE 256\n");
    UserLogins(low, password, 0.5);
    const Figures lowAlone = UserLogins(low, password, seconds);
    Print("alone", lowAlone, nullptr, "");
    {
      Attack a;
      const Figures f =
          UnderAttack(low, password, seconds, a, [&](Attack& at) { HalfSent(at, low.port, 600, 4, 100); });
      Print("600 half-sent requests, 100 addresses", f, &lowAlone,
            "held at the end " + std::to_string(a.held.load()) + ", opened again " +
                std::to_string(a.reopened.load()) + ", connects failed " + std::to_string(a.connectFailed.load()));
      if (!low.process.Running()) {
        std::printf("  the gateway with 256 descriptors has ended:\n%s\n", low.process.Output().c_str());
        ++failures;
      }
    }
    const Figures lowAfter = UserLogins(low, password, seconds);
    Print("alone after the flood", lowAfter, &lowAlone, "");
    if (!web.process.Running()) ++failures;
    low.process.Stop();
    web.process.Stop();
    server.Stop();
  }
  qttest::RemoveTree(dir);
  return failures;
}

}  // namespace webbench
