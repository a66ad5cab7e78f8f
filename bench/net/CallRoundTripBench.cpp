// One server call round trip on loopback, next to a bare TCP echo of a line
// of the same size, in the same run:
//   echo      blocking write of a line, blocking read of the echoed line
//   rpc       JsonRpcClient::Call against a trivial JSON-RPC server
//   appserver TNetConnection's AppServer().Call (variants in and out)
// Both servers run the same loop on one shared thread; the JSON-RPC one
// parses each request and answers {"value": <its params>}, so the reply is
// about the size of the request, as the echo is.
// Prints microseconds per round trip and the ratios to the echo, plus the
// transport alone (TcpTransport against the echo server) and the JSON work of
// a call measured in-process.
// Target: rpc and appserver at most 3x the echo for the small call.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/net/JsonRpcClient.h"
#include "platform/net/TcpTransport.h"
#include "services/Settings.h"
#include "services/TNetConnection.h"

namespace {

using asio::ip::tcp;
using nlohmann::json;

// Keeps the calling thread on one CPU.
void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Line servers on 127.0.0.1, all served by one thread, so that every kind of
// round trip wakes the same thread: the port of each `answer` turns each line
// into the reply line.
class LineServers {
 public:
  using Answer = std::function<std::string(const std::string&)>;
  LineServers() = default;
  ~LineServers() {
    asio::post(io_, [this] { io_.stop(); });
    if (thread_.joinable()) thread_.join();
  }
  // REQUIRES: before Start().
  int Add(Answer answer) {
    auto& l = listeners_.emplace_back(std::make_unique<Listener>(io_, std::move(answer)));
    Accept(*l);
    return l->acceptor.local_endpoint().port();
  }
  // With `cpu` >= 0 the server thread runs on that CPU only.
  void Start(int cpu) {
    thread_ = std::thread([this, cpu] {
      if (cpu >= 0) PinTo(cpu);
      io_.run();
    });
  }

 private:
  struct Listener {
    Listener(asio::io_context& io, Answer a)
        : answer(std::move(a)), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
    Answer answer;
    tcp::acceptor acceptor;
  };
  struct Session : std::enable_shared_from_this<Session> {
    Session(tcp::socket s, const Answer& a) : socket(std::move(s)), answer(a) {}
    void Read() {
      auto self = shared_from_this();
      asio::async_read_until(socket, buffer, '\n', [self](std::error_code ec, std::size_t n) {
        if (ec) return;
        auto b = asio::buffers_begin(self->buffer.data());
        std::string line(b, b + static_cast<std::ptrdiff_t>(n - 1));
        self->buffer.consume(n);
        self->out = self->answer(line);
        self->out.push_back('\n');
        asio::async_write(self->socket, asio::buffer(self->out), [self](std::error_code e, std::size_t) {
          if (!e) self->Read();
        });
      });
    }
    tcp::socket socket;
    const Answer& answer;
    asio::streambuf buffer;
    std::string out;
  };

  void Accept(Listener& l) {
    l.acceptor.async_accept([this, &l](std::error_code ec, tcp::socket s) {
      if (ec) return;
      s.set_option(tcp::no_delay(true));
      std::make_shared<Session>(std::move(s), l.answer)->Read();
      Accept(l);
    });
  }

  asio::io_context io_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::thread thread_;
};

std::string TrivialRpc(const std::string& line) {
  json req = json::parse(line);
  json result =
      req["method"] == "login" ? json{{"operator", req["params"]["operator"]}} : json{{"value", req["params"]}};
  return json{{"jsonrpc", "2.0"}, {"id", req["id"]}, {"result", std::move(result)}}.dump();
}

template <class F>
double MicrosPerOp(int n, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

void Run(const char* label, std::size_t textSize, int iterations, int cpu) {
  const std::string text(textSize, 'x');
  LineServers servers;
  const int echoPort = servers.Add([](const std::string& l) { return l; });
  const int rpcPort = servers.Add(TrivialRpc);
  servers.Start(cpu);

  // The request line the client will send, to size the echo line alike.
  const json params = json::array({"2009", "3", "0001", text});
  const std::string requestLine =
      json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "GetProdDesp"}, {"params", params}}.dump();

  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(echoPort)));
  socket.set_option(tcp::no_delay(true));
  asio::streambuf buffer;
  const std::string echoLine = requestLine + "\n";
  auto echoOnce = [&] {
    asio::write(socket, asio::buffer(echoLine));
    std::size_t n = asio::read_until(socket, buffer, '\n');
    buffer.consume(n);
  };

  auto transport = platform::net::TcpTransport::Connect("127.0.0.1", echoPort, platform::net::ConnectOptions{});
  auto transportOnce = [&] {
    transport->SendLine(requestLine);
    transport->ReadLine();
  };

  platform::net::JsonRpcClient client;
  client.Connect("127.0.0.1", rpcPort, platform::net::ConnectOptions{});
  client.Login("brv10000.rdmCalcOrcaOper", "0042", "bench");
  auto rpcOnce = [&] { client.Call("GetProdDesp", params); };

  services::Settings::Instance().SetHost("127.0.0.1");
  services::Settings::Instance().SetPort(rpcPort);
  services::TNetConnection net;
  net.ServerName = "brv10000.rdmCalcOrcaOper";
  net.Open();
  auto appOnce = [&] { net.AppServer().Call("GetProdDesp", {"2009", "3", "0001", text}); };

  for (int i = 0; i < iterations / 10; ++i) {
    echoOnce();
    transportOnce();
    rpcOnce();
    appOnce();
  }
  // Interleaved rounds; the best of each is the least disturbed figure.
  double bestEcho = 1e9, bestTransport = 1e9, bestRpc = 1e9, bestApp = 1e9;
  for (int round = 0; round < 15; ++round) {
    bestEcho = std::min(bestEcho, MicrosPerOp(iterations, echoOnce));
    bestTransport = std::min(bestTransport, MicrosPerOp(iterations, transportOnce));
    bestRpc = std::min(bestRpc, MicrosPerOp(iterations, rpcOnce));
    bestApp = std::min(bestApp, MicrosPerOp(iterations, appOnce));
  }
  // The JSON work of one call on both sides, in-process and without the
  // network: what the call adds to the echo besides waking threads.
  const double jsonWork = MicrosPerOp(iterations, [&] {
    json req{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "GetProdDesp"}, {"params", params}};
    std::string reply = TrivialRpc(req.dump());
    json r = json::parse(reply);
    if (r.is_null()) std::abort();
  });
  std::printf("%-22s json work of a call in-process %8.2f us\n", label, jsonWork);
  std::printf("%-22s transport echo %8.2f us (%.2fx)\n", label, bestTransport, bestTransport / bestEcho);
  std::printf("%-22s line %7zu B | echo %8.2f us | rpc %8.2f us (%.2fx) | appserver %8.2f us (%.2fx)\n", label,
              requestLine.size() + 1, bestEcho, bestRpc, bestRpc / bestEcho, bestApp, bestApp / bestEcho);
}

}  // namespace

int main(int argc, char** argv) {
  // "small" runs only the small call (for profiling).
  const bool smallOnly = argc > 1 && std::string(argv[1]) == "small";
  std::printf("call round trip on loopback vs bare TCP echo of a line of the same size\n");
  // Unpinned, the figures include how fast an idle CPU wakes up (slow and
  // erratic on a virtual machine); pinned to one CPU, client and server hand
  // over by a plain context switch and the ratio shows the work itself.
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  const int cpu = sched_getcpu();
  for (int pinned = 0; pinned < 2; ++pinned) {
    std::printf("-- %s\n", pinned ? "client and server on one CPU" : "unpinned");
    const int c = pinned ? cpu : -1;
    if (pinned) PinTo(cpu);
    Run("small call", 16, 1500, c);
    if (!smallOnly) {
      Run("4 KiB argument", 4096, 700, c);
      Run("256 KiB argument", 256 * 1024, 60, c);
    }
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  return 0;
}
