/*
 * Runs a program as a child process and talks to it over loopback HTTP and WebSocket, recording
 * how far a visit got. Port() waits until the child's log names a port, which is what VisitGateway
 * takes. The visit carries the login's cookie into the WebSocket upgrade and returns early at a
 * refused login or upgrade, leaving the later fields at their defaults. Transport errors in the
 * plain HTTP requests throw; a failed handshake or read just ends the visit.
 */
#include "tests/deploy/GatewayClient.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace deploytest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

Process::Process(std::vector<std::string> args, const std::string& home, std::string log) : log_(std::move(log)) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path = "PATH=/usr/bin:/bin", homeVar = "HOME=" + home;
  char* envp[] = {path.data(), homeVar.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added, so this must follow the opening of descriptor 1
  // for errors to land in the same log.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  // posix_spawn does not search PATH, so args[0] must be a path to the program. A failure leaves
  // pid_ at -1, which Port() and the destructor take as no child.
  if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
}

Process::~Process() {
  // kill with -1 would signal every process this user may signal, so a child that never started,
  // or that Port() has reaped, must stop here.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string Process::Log() const {
  std::ifstream in(log_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the whole log again every 20 ms for up to 30 seconds. The first match counts and the log
// is opened for appending, so each process needs a log of its own.
int Process::Port() {
  static const std::regex re("listening on (?:[a-z]+://)?127\\.0\\.0\\.1:([0-9]+)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = Log();
    if (std::regex_search(text, m, re)) return std::stoi(m[1]);
    // Comes after the search, so the line of a child that had already ended is still found. This
    // call reaps the child, and pid_ is cleared because the system may reuse the number.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

namespace {

struct Reply {
  int status = 0;
  std::string body, cookie;
};

Reply Request(int port, http::verb verb, const std::string& target, const std::string& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  stream.expires_after(std::chrono::seconds(30));
  const std::string origin = "127.0.0.1:" + std::to_string(port);
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, origin);
  req.set(http::field::origin, "http://" + origin);
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  // Derives Content-Length from the body, so the body must be assigned first.
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return {static_cast<int>(res.result_int()), res.body(), std::string(res[http::field::set_cookie])};
}

}  // namespace

GatewayVisit VisitGateway(int port, const std::string& op, const std::string& password) {
  GatewayVisit v;
  const Reply page = Request(port, http::verb::get, "/static/login.html", "");
  v.pageStatus = page.status;
  v.page = page.body;
  const Reply login =
      Request(port, http::verb::post, "/api/login", json{{"operator", op}, {"password", password}}.dump());
  v.loginStatus = login.status;
  v.loginBody = login.body;
  if (login.status != 200) return v;
  // Keeps just the name and value: "a=1; Path=/" becomes "a=1". Without a semicolon the whole text
  // is kept.
  const std::string cookie = login.cookie.substr(0, login.cookie.find(';'));
  const std::string origin = "127.0.0.1:" + std::to_string(port);

  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(60));
  // Runs during the handshake, so it must be set before it.
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
    req.set(http::field::cookie, cookie);
    req.set(http::field::origin, "http://" + origin);
  }));
  websocket::response_type res;
  beast::error_code ec;
  ws.handshake(res, origin, "/ws?mode=embedded&item=0", ec);
  // A declined upgrade sets ec but still fills res, so the status is kept before the early return;
  // a successful upgrade gives 101.
  v.upgradeStatus = static_cast<int>(res.result_int());
  if (ec) return v;
  for (;;) {
    // A fresh buffer for each message, since read appends to what the buffer already holds.
    beast::flat_buffer b;
    ws.read(b, ec);
    if (ec) return v;
    // Text that is not JSON gives a discarded value instead of an exception, fails is_object() and
    // is passed over like messages of other types.
    json m = json::parse(beast::buffers_to_string(b.data()), nullptr, false);
    if (m.is_object() && m.value("type", "") == "state") {
      v.firstState = m["state"];
      break;
    }
  }
  ws.close(websocket::close_code::normal, ec);
  return v;
}

}  // namespace deploytest
