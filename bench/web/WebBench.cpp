// The screen in a browser against the Qt front end, in one run:
//
//  1. First paint with 2,000 products (embedded mode): the Qt front end from
//     the start of brv-host to its first painted window, against headless
//     Chromium from the click that opens the item (brv-web starts the same
//     brv-host --ui driver) to the frame after the one that drew the grid's
//     rows. Runs alternate; medians. Target: browser <= 2x Qt. Beside it,
//     the browser from the click on "Entrar" of a sign-in page that links
//     to the item (sign-in, the screen page and the opening), against the
//     same Qt figure, which includes Qt's own login. Target: <= 1.5x Qt.
//  2. A digit typed into a month cell to its repaint with 10,000 rows: from
//     the keydown to the grid showing the digit, 95th percentile. Target
//     <= 50 ms.
//  3. 50 sessions at once on one gateway: each signs in, opens the item,
//     receives its snapshot, types a month and sees the change. Target: no
//     error.
//  4. A user's login under attack (AttackBench.h): its p99 beside password
//     guessers, foreign Host/Origin floods, half-sent requests, a gateway
//     short of descriptors and uploads with no dialog open, each against the
//     same login alone. Target: <= 3x each.
//
//   bench_web [RUNS] [KEY_SAMPLES] [PARTS] [PHASE_SECONDS]
//     PARTS: any of paint,sessions,keys,attacks (all); PHASE_SECONDS: each
//     attack phase's length (3)
// Runs on a private Xvfb display with Debian's Chromium and node (the
// attacks part needs neither).

#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AttackBench.h"
#include "ChildProcess.h"
#include "DemoServer.h"
#include "XvfbDisplay.h"
#include "common/BenchDatabase.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// brv-server on a database of `products` products, brv-web in front of it.
struct Setup {
  std::string dir, dbFile, passwordFile, password;
  qttest::DemoServer server{BRV_SERVER_EXE};
  qttest::ChildProcess web;
  int webPort = 0;

  bool Start(int products) {
    dir = qttest::MakeScratchDir("brv-web-bench");
    if (!benchdb::MakeDatabase(dir, products, &dbFile, &passwordFile)) return false;
    password = ReadFile(passwordFile);
    if (!server.StartOn(dbFile, passwordFile)) {
      std::fprintf(stderr, "%s\n", server.Error().c_str());
      return false;
    }
    if (!web.Start({BRV_WEB_EXE, "--listen", "127.0.0.1:0", "--server-port", std::to_string(server.Port()), "--host",
                    BRV_HOST_EXE, "--static", BRV_WEB_STATIC, "--expense-name", "Material de Escritório",
                    "--sessions-per-operator", "64"},
                   {}, dir + "/web.log") ||
        !web.WaitForOutput("listening on", std::chrono::seconds(30))) {
      std::fprintf(stderr, "brv-web did not start:\n%s\n", web.Output().c_str());
      return false;
    }
    std::smatch m;
    const std::string out = web.Output();
    if (!std::regex_search(out, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) return false;
    webPort = std::stoi(m[1]);
    return true;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(webPort); }
  ~Setup() {
    web.Stop();
    server.Stop();
    if (!dir.empty()) qttest::RemoveTree(dir);
  }
};

// Milliseconds from the start of brv-host (Qt) to its first painted window.
double QtFirstPaint(const Setup& s, const std::string& display) {
  auto env = s.server.Env();
  env["DISPLAY"] = display;
  env["BRV_QT_PAINT_LOG"] = "1";
  env["QT_QPA_PLATFORM"] = "xcb";
  qttest::ChildProcess host;
  const auto start = Clock::now();
  if (!host.Start({BRV_HOST_EXE, "--ui", "qt", "criaProdDesp", "2026", "1", "0001", "Material de Escritório", "1",
                   "001", "D", "BRV10000"},
                  env, s.dir + "/qt.log"))
    return -1;
  if (!host.WaitForOutput("painted frmProdDesp", std::chrono::seconds(60))) {
    std::fprintf(stderr, "brv-host did not paint:\n%s\n", host.Output().c_str());
    return -1;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  host.Stop();
  return ms;
}

// The browser's figures: web-bench.js MODE against the gateway.
json Browser(const Setup& s, const std::string& mode, int count) {
  int status = 0;
  const std::string out = qttest::RunAndRead({"/usr/bin/env", "node", BRV_WEB_BENCH_SCRIPT, mode, s.Url(),
                                              s.passwordFile, std::to_string(count)},
                                             &status);
  json j = json::parse(out, nullptr, false);
  if (status != 0 || j.is_discarded()) {
    std::fprintf(stderr, "web-bench.js %s failed (%d):\n%s\n", mode.c_str(), status, out.c_str());
    return nullptr;
  }
  return j;
}

// One browser session without a browser: signs in over HTTP, opens the item
// over the WebSocket, waits for its snapshot, types a month and waits for the
// patch that shows it. Empty on success, else what went wrong.
std::string Session(int port, const std::string& password, double* firstStateMs) {
  try {
    const auto start = Clock::now();
    asio::io_context io;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string origin = "http://" + host;
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    std::string cookie;
    {
      beast::tcp_stream stream(io);
      stream.connect(at);
      http::request<http::string_body> req{http::verb::post, "/api/login", 11};
      req.set(http::field::host, host);
      req.set(http::field::origin, origin);
      req.set(http::field::content_type, "application/json");
      req.body() = json{{"operator", "0042"}, {"password", password}}.dump();
      req.prepare_payload();
      http::write(stream, req);
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      http::read(stream, buffer, res);
      if (res.result_int() != 200) return "login " + std::to_string(res.result_int()) + ": " + res.body();
      const std::string set = std::string(res[http::field::set_cookie]);
      cookie = set.substr(0, set.find(';'));
    }
    websocket::stream<beast::tcp_stream> ws{io};
    beast::get_lowest_layer(ws).connect(at);
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      req.set(http::field::cookie, cookie);
      req.set(http::field::origin, origin);
    }));
    ws.read_message_max(64 * 1024 * 1024);
    ws.handshake(host, "/ws?mode=embedded&item=0");
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(120));
    auto next = [&]() {
      beast::flat_buffer b;
      ws.read(b);
      return json::parse(beast::buffers_to_string(b.data()));
    };
    json m;
    do m = next();
    while (m.value("type", "") != "state" && m.value("type", "") != "ended");
    if (m.value("type", "") == "ended") return "ended: " + m.value("reason", "");
    *firstStateMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ws.write(asio::buffer(json{
        {"cmd", "cell"},
        {"grid", "dbgPadrao"},
        {"row", 0},
        {"field", "VRORCAMENTOJAN"},
        {"text", "123"},
        {"id", 1}}.dump()));
    bool replied = false, patched = false;
    while (!replied || !patched) {
      m = next();
      const std::string type = m.value("type", "");
      if (type == "reply" && m.value("id", 0) == 1) {
        if (!m.value("ok", false)) return "cell: " + m.dump();
        replied = true;
      } else if (type == "patch") {
        patched = m.dump().find("123") != std::string::npos || patched;
      } else if (type == "ended") {
        return "ended: " + m.value("reason", "");
      }
    }
    ws.close(websocket::close_code::normal);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int keySamples = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
  const std::string parts = argc > 3 ? argv[3] : "paint,sessions,keys,attacks";
  const double phaseSeconds = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 3.0;
  auto part = [&](const char* name) { return parts.find(name) != std::string::npos; };
  qttest::XvfbDisplay display;
  if ((part("paint") || part("sessions") || part("keys")) && !display.Start()) {
    std::fprintf(stderr, "no X display: %s\n", display.Error().c_str());
    return 1;
  }
  int failures = 0;
  if (part("attacks")) failures += webbench::RunAttacks(phaseSeconds);

  if (part("paint") || part("sessions")) {
    Setup s;
    if (!s.Start(2000)) return 1;
    std::vector<double> qt, web, signIn, choose;
    if (part("paint")) {
      QtFirstPaint(s, display.Name());  // warms the caches
      Browser(s, "first-paint", 1);
      Browser(s, "sign-in-paint", 1);
      Browser(s, "sign-in-choose-paint", 1);
      for (int i = 0; i < runs; ++i) {
        const double q = QtFirstPaint(s, display.Name());
        const json b = Browser(s, "first-paint", 1);
        const json l = Browser(s, "sign-in-paint", 1);
        const json c = Browser(s, "sign-in-choose-paint", 1);
        if (q < 0 || b.is_null() || l.is_null() || c.is_null()) {
          ++failures;
          break;
        }
        qt.push_back(q);
        web.push_back(b["firstPaint"][0].get<double>());
        signIn.push_back(l["signInPaint"][0].get<double>());
        choose.push_back(c["signInPaint"][0].get<double>());
      }
      std::printf("First paint of the embedded screen, 2,000 products, median of %d runs each\n", runs);
      std::printf("  Qt front end (brv-host start, its login, to painted window): %8.1f ms\n", Median(qt));
      std::printf("  browser (open click in a signed-in page to painted grid)  : %8.1f ms\n", Median(web));
      std::printf("  browser (click on Entrar, sign-in included, to painted grid): %6.1f ms\n", Median(signIn));
      std::printf("  the same through the start page, its open clicked at once   : %6.1f ms\n", Median(choose));
      if (!qt.empty()) {
        std::printf("  ratio browser from open click / Qt: %.2f (target <= 2.00)\n", Median(web) / Median(qt));
        std::printf("  ratio browser from sign-in / Qt   : %.2f (target <= 1.50)\n", Median(signIn) / Median(qt));
        std::printf("  ratio through the start page / Qt : %.2f (target <= 1.50)\n", Median(choose) / Median(qt));
      }
    }

    // Many sessions on the same gateway.
    if (part("sessions")) {
      const int sessions = 50;
      std::vector<std::string> errors(sessions);
      std::vector<double> firstState(sessions, 0);
      std::vector<std::thread> threads;
      const auto start = Clock::now();
      for (int i = 0; i < sessions; ++i)
        threads.emplace_back([&, i] { errors[i] = Session(s.webPort, s.password, &firstState[i]); });
      for (auto& t : threads) t.join();
      const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      int failed = 0;
      for (int i = 0; i < sessions; ++i)
        if (!errors[i].empty()) {
          if (failed++ < 3) std::fprintf(stderr, "session %d: %s\n", i, errors[i].c_str());
        }
      failures += failed;
      std::printf("%d sessions at once on one gateway (2,000 products each): %d errors (target 0)\n", sessions,
                  failed);
      std::printf("  first snapshot: median %.0f ms, slowest %.0f ms; all done in %.0f ms\n", Median(firstState),
                  *std::max_element(firstState.begin(), firstState.end()), all);
    }
  }
  if (part("keys")) {
    Setup s;
    if (!s.Start(10000)) return 1;
    const json b = Browser(s, "keys", keySamples);
    if (b.is_null()) return 1;
    const auto samples = b["keys"].get<std::vector<double>>();
    const double p95 = Percentile(samples, 0.95);
    std::printf("A digit typed into a month cell to its repaint, %d rows, %zu keys\n", b["rows"].get<int>(),
                samples.size());
    std::printf("  median %.1f ms, p95 %.1f ms (target <= 50 ms), ratio p95 / target %.2f\n", Median(samples), p95,
                p95 / 50.0);
  }
  return failures == 0 ? 0 : 1;
}
