// Load under attack: a real brv-server process on loopback (SQLite) serves
// one logged-in client while hostile or heavy traffic runs beside it, and
// the client's call times are printed against the same client alone, as
// ratios of one run:
//   flood     64 reconnecting password guessers (of the measured client's
//             operator) and 200 slow senders (one byte a second, reconnecting
//             when closed), from another address than the people's;
//   lines     four 63 MiB lines in flight at once, logged in and not; the
//             server's peak resident memory is sampled from /proc;
//   replica   back-to-back replications of one branch to 239 others while
//             readers call, and three writers' saves wait for the lock;
//   unread    200 logged-in connections each send a batch of 100 loads of a
//             5,000-row item and never read the replies, against a server
//             with --memory-budget 64; its peak resident memory is printed
//             against the budget plus its working base;
//   million   one client loads an item of 1,000,000 products (the database
//             kept between runs, BenchDatabase.h); the server's resident
//             memory after it (VmRSS) and at its peak (VmHWM) against the
//             reply's size.
// Bounded in time (--seconds per phase, default 8); loopback only.
//
//   bench_server_load [--seconds N] [--only unread|million]      (BRV_LOAD_SERVER=PATH: another brv-server)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchDatabase.h"
#include "BenchClient.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* kPassword = "senha-de-carga";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


// Clients connect from a loopback address of their own: the people who work
// from 127.0.0.1, the hostile traffic from 127.0.0.2 and 127.0.0.3.
constexpr const char* kUsers = "127.0.0.1";
constexpr const char* kAttackers = "127.0.0.2";
constexpr const char* kHeavy = "127.0.0.3";

using bench::connectTo;
using bench::percentile;

// The client of the people and of the attackers, as operator 0042.
class Client : public bench::LineClient {
 public:
  explicit Client(int port, double timeoutSeconds = 60, const char* from = kUsers)
      : LineClient(port, timeoutSeconds, from) {}
  bool login(const std::string& password = kPassword) { return LineClient::login("0042", password); }
};

// brv-server as a child process, its stderr in a file.
class ServerProcess {
 public:
  ServerProcess(const std::string& dbPath, const std::string& logPath, std::vector<std::string> extra = {})
      : log_(logPath) {
    // BRV_LOAD_SERVER runs another build of the server (an older one, to compare).
    const char* bin = std::getenv("BRV_LOAD_SERVER") ? std::getenv("BRV_LOAD_SERVER") : BRV_SERVER_BINARY;
    std::vector<std::string> args = {bin, "--db", "sqlite:" + dbPath, "--listen", "127.0.0.1:0", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::execv(bin, argv.data());
      ::_exit(127);
    }
    const auto until = Clock::now() + std::chrono::seconds(30);
    const std::regex re("listening on 127\\.0\\.0\\.1:(\\d+)");
    while (Clock::now() < until && port_ == 0) {
      std::ifstream in(logPath);
      std::stringstream s;
      s << in.rdbuf();
      std::smatch m;
      const std::string text = s.str();
      if (std::regex_search(text, m, re)) port_ = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0) throw std::runtime_error("brv-server did not start; see " + logPath);
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool alive() const { return ::kill(pid_, 0) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Resident memory now, in MiB (0 when the process is gone).
  double rssMiB() const { return statusMiB("VmRSS:"); }
  // A line of /proc/PID/status in MiB ("VmRSS:", "VmHWM:").
  double statusMiB(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (in >> key) {
      if (key == field) {
        double kb = 0;
        in >> kb;
        return kb / 1024.0;
      }
      std::string rest;
      std::getline(in, rest);
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

// Samples the server's resident memory until stopped; keeps the peak.
class MemorySampler {
 public:
  explicit MemorySampler(const ServerProcess& p)
      : thread_([this, &p] {
          while (!stop_) {
            const double r = p.rssMiB();
            double old = peak_.load();
            while (r > old && !peak_.compare_exchange_weak(old, r)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~MemorySampler() { stopNow(); }
  double stopNow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

struct Figures {
  std::vector<double> times;
  int failures = 0;
  double p50() const { return percentile(times, 0.5); }
  double p99() const { return percentile(times, 0.99); }
};

// The measured client: a cheap read call, over and over, for `seconds`.
Figures measure(int port, double seconds, const std::string& method, const json& params) {
  Figures f;
  Client c(port);
  if (!c.login()) {
    f.failures = 1;
    return f;
  }
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    const auto t0 = Clock::now();
    auto r = c.call(method, params);
    const auto t1 = Clock::now();
    if (!r || !r->contains("result")) {
      ++f.failures;
      if (!r) break;
      continue;
    }
    f.times.push_back(ms(t1 - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f;
}

// A new user's connect, login and first call, `n` times.
Figures freshUsers(int port, int n) {
  Figures f;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    Client c(port);
    bool ok = c.login();
    if (ok) {
      auto r = c.call("GetMaiorVersao", {"2026"});
      ok = r && r->contains("result");
    }
    if (ok) f.times.push_back(ms(Clock::now() - t0));
    else ++f.failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return f;
}

void row(const char* what, const Figures& f, const Figures& alone) {
  std::printf("  %-44s p50 %8.2f ms  p99 %8.2f ms  p99 ratio %6.2fx  (%zu calls, %d failed)\n", what, f.p50(),
              f.p99(), alone.p99() > 0 ? f.p99() / alone.p99() : 0.0, f.times.size(), f.failures);
}

// ---------------------------------------------------------------------------

void floodPhase(int port, double seconds, const Figures& alone, const Figures& freshAlone) {
  std::atomic<bool> stop{false};
  std::atomic<long> guesses{0}, slowOpened{0}, slowClosed{0};
  std::vector<std::thread> threads;
  for (int g = 0; g < 64; ++g)
    threads.emplace_back([&, g] {
      while (!stop) {
        Client c(port, 5, kAttackers);
        if (!c.ok()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        c.login("errada-" + std::to_string(g));
        ++guesses;
      }
    });
  // 200 slow senders: one byte a second of a line that never ends; a closed
  // one reconnects at once.
  threads.emplace_back([&] {
    std::vector<int> fds(200, -1);
    const std::string text = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"login\",\"params\":{\"server\":\"x\"";
    std::vector<std::size_t> pos(fds.size(), 0);
    while (!stop) {
      for (std::size_t i = 0; i < fds.size() && !stop; ++i) {
        if (fds[i] < 0) {
          fds[i] = connectTo(port, 1, kAttackers);
          pos[i] = 0;
          if (fds[i] >= 0) ++slowOpened;
          continue;
        }
        char byte = text[pos[i]++ % text.size()];
        if (::send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          ::close(fds[i]);
          fds[i] = -1;
          ++slowClosed;
          continue;
        }
        pollfd p{fds[i], POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {  // an error line or the close
          char tmp[4096];
          if (::recv(fds[i], tmp, sizeof tmp, MSG_DONTWAIT) <= 0) {
            ::close(fds[i]);
            fds[i] = -1;
            ++slowClosed;
          }
        }
      }
      for (int t = 0; t < 20 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the flood build up
  Figures during = measure(port, seconds, "GetMaiorVersao", {"2026"});
  Figures fresh = freshUsers(port, 5);
  stop = true;
  for (auto& t : threads) t.join();
  std::printf(
      "flood: 64 reconnecting guessers (%ld guesses), 200 slow senders (%ld connections opened, %ld closed "
      "by the server)\n",
      guesses.load(), slowOpened.load(), slowClosed.load());
  row("logged-in client, GetMaiorVersao", during, alone);
  row("new user: connect, login, first call", fresh, freshAlone);
}

std::string hugeLine(std::size_t bytes, int id) {
  std::string s =
      "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"GetMaiorVersao\",\"params\":[[";
  s.reserve(bytes + 16);
  while (s.size() < bytes) s += "1,";
  s += "1]]}\n";
  return s;
}

void linesPhase(const ServerProcess& server, double seconds, const Figures& alone) {
  const int port = server.port();
  const double before = server.rssMiB();
  const std::string line = hugeLine(63u << 20, 9);
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0}, refused{0}, answered{0};
  MemorySampler sampler(server);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      const bool logIn = i % 2 == 0;
      while (!stop) {
        Client c(port, 30, kHeavy);
        if (!c.ok()) continue;
        if (logIn && !c.login()) continue;
        ++sent;
        if (!c.send(line)) {
          ++refused;  // closed while sending: refused early
          continue;
        }
        auto reply = c.readLine();
        if (!reply) {
          ++refused;
          continue;
        }
        json j = json::parse(*reply, nullptr, false);
        if (!j.is_discarded() && j.contains("error")) ++refused;
        else ++answered;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures during = measure(port, seconds, "GetMaiorVersao", {"2026"});
  stop = true;
  for (auto& t : threads) t.join();
  const double peak = sampler.stopNow();
  std::printf(
      "lines: four 63 MiB lines in flight at a time (two logged in, two not): %ld sent, %ld refused, %ld "
      "answered; server %s\n",
      sent.load(), refused.load(), answered.load(), server.alive() ? "alive" : "DEAD");
  std::printf("  server resident memory: %.0f MiB before, peak %.0f MiB (%.2fx of the 1 GiB budget)\n", before, peak,
              peak / 1024.0);
  row("logged-in client, GetMaiorVersao", during, alone);
}

void replicaPhase(int port, double seconds, const Figures& alone, const Figures& aloneProd) {
  std::atomic<bool> stop{false};
  std::atomic<long> replications{0}, replicaErrors{0}, saves{0};
  std::vector<double> saveTimes;
  std::mutex m;
  std::thread replicator([&] {
    Client c(port, 600);
    if (!c.login()) return;
    while (!stop) {
      auto r = c.call("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", "0042"});
      if (r && r->contains("result")) ++replications;
      else ++replicaErrors;
    }
  });
  // Three writers saving a row each of the destination branches: they wait
  // for the write lock and are served, refused after the server's set wait,
  // or told of a conflict with the replication that rewrote their row.
  std::map<std::string, long> outcomes;
  auto writerLoop = [&](std::string branch, std::string expense) {
    Client c(port, 600);
    if (!c.login()) return;
    while (!stop) {
      auto load = c.call("GetProdDesp", {"2026", "1", branch, "", "1", expense, "GET"});
      if (!load || !load->contains("result")) continue;
      const json& products = (*load)["result"]["value"][2][0]["packet"];
      if (products["rows"].empty()) continue;
      json delta = {{"fields", products["fields"]}, {"delta", true}};
      json oldRow = products["rows"][0], newRow = oldRow;
      const auto& fields = products["fields"];
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f]["name"] == "VRORCAMENTOJAN") newRow[f] = oldRow[f].get<double>() + 1.0;
      delta["rows"] = json::array({{{"op", "update"}, {"old", oldRow}, {"new", newRow}}});
      const auto t0 = Clock::now();
      auto r = c.call("SetProdDesp", {" ", {{"packet", delta}}, "N"});
      const double t = ms(Clock::now() - t0);
      std::string outcome = "no reply";
      if (r && r->contains("result")) outcome = "status " + (*r)["result"]["value"][0].dump();
      else if (r && r->contains("error")) outcome = "error " + (*r)["error"]["code"].dump();
      std::lock_guard lock(m);
      ++saves;
      ++outcomes[outcome];
      saveTimes.push_back(t);
    }
  };
  std::vector<std::thread> writers;
  writers.emplace_back(writerLoop, "0002", "001");
  writers.emplace_back(writerLoop, "0003", "001");
  writers.emplace_back(writerLoop, "0002", "002");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures during;
  Figures duringProd;
  std::thread prodReader([&] {
    duringProd = measure(port, seconds, "GetProdDesp", {"2026", "1", "0003", "", "1", "002", "GET"});
  });
  during = measure(port, seconds, "GetMaiorVersao", {"2026"});
  prodReader.join();
  stop = true;
  replicator.join();
  for (auto& w : writers) w.join();
  std::string outcomeText;
  for (const auto& [k, n] : outcomes) outcomeText += (outcomeText.empty() ? "" : ", ") + k + ": " + std::to_string(n);
  std::printf(
      "replica: %ld replications of 5,000 products from 0001 to 239 branches (%ld failed) beside "
      "readers; three writers: %ld saves (%s), wait p50 %.0f ms, max %.0f ms\n",
      replications.load(), replicaErrors.load(), saves.load(), outcomeText.c_str(), percentile(saveTimes, 0.5),
      percentile(saveTimes, 1.0));
  row("reader, GetMaiorVersao", during, alone);
  row("reader, GetProdDesp GET (another expense)", duringProd, aloneProd);
}

// 200 connections that send a batch of 100 loads each and read nothing, on a
// server of its own with a 64 MiB budget; the logged-in client's calls and
// the server's resident memory meanwhile.
void unreadPhase(const std::string& dbPath, const std::string& logPath, double seconds) {
  constexpr int kBudgetMiB = 64, kConnections = 200, kBatch = 100;
  ServerProcess server(dbPath, logPath, {"--memory-budget", std::to_string(kBudgetMiB)});
  const int port = server.port();
  freshUsers(port, 1);  // the verified-password cache: the attackers' logins cost no hash
  const Figures alone = measure(port, seconds, "GetMaiorVersao", {"2026"});
  const double cold = server.rssMiB();
  // The working base: the server after it has served the same loads to
  // clients that read them, four at once (every reader thread and the
  // connections of its parts have worked once), before any attack.
  {
    std::vector<std::thread> warm;
    for (int t = 0; t < 4; ++t)
      warm.emplace_back([port] {
        Client c(port);
        if (!c.login()) return;
        for (int i = 0; i < 3; ++i) c.call("GetProdDesp", {"2026", "1", "0001", "", "1", "001", "GET"});
      });
    for (auto& t : warm) t.join();
  }
  const double base = server.rssMiB();
  std::string batch = "[";
  for (int i = 1; i <= kBatch; ++i)
    batch += (i > 1 ? "," : "") + json({{"jsonrpc", "2.0"},
                                        {"id", i},
                                        {"method", "GetProdDesp"},
                                        {"params", {"2026", "1", "0001", "", "1", "001", "GET"}}})
                                      .dump();
  batch += "]\n";
  MemorySampler sampler(server);
  std::vector<std::unique_ptr<Client>> attackers;
  int sent = 0;
  for (int i = 0; i < kConnections; ++i) {
    auto c = std::make_unique<Client>(port, 30, kAttackers);
    if (!c->ok() || !c->login()) continue;
    // The batch goes into the socket; its replies are never read.
    if (c->send(batch)) ++sent;
    attackers.push_back(std::move(c));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the replies pile up
  const Figures during = measure(port, seconds, "GetMaiorVersao", {"2026"});
  const double peak = sampler.stopNow();
  attackers.clear();
  std::printf(
      "unread: %d connections sent a batch of %d loads of 5,000 rows each (%d sent whole), reading none; "
      "server %s\n",
      kConnections, kBatch, sent, server.alive() ? "alive" : "DEAD");
  std::printf(
      "  server resident memory: %.0f MiB before any load, base %.0f MiB after loads read alone, peak %.0f MiB against budget + base %.0f MiB (%.2fx)\n",
      cold, base, peak, kBudgetMiB + base, peak / (kBudgetMiB + base));
  row("logged-in client, GetMaiorVersao (same server alone)", alone, alone);
  row("logged-in client, GetMaiorVersao under attack", during, alone);
}

void millionPhase(const std::string& logPath) {
  constexpr int kProducts = 1000000;
  const std::string db = benchdb::CachedLoadDatabase(kProducts, kPassword);
  ServerProcess server(db, logPath);
  Client c(server.port(), 300);
  if (!c.login()) throw std::runtime_error("login");
  const double before = server.rssMiB();
  const std::string line = c.request("GetProdDesp", {"2026", "1", "0001", "", "", "001", "GET"});
  std::size_t bytes = 0;
  double after = 0, peak = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    const auto reply = c.roundTrip(line);
    const double took = ms(Clock::now() - t0);
    if (reply.find("\"value\":[0,") == std::string::npos) throw std::runtime_error("load: " + reply.substr(0, 200));
    bytes = reply.size() + 1;
    after = server.rssMiB();
    peak = server.statusMiB("VmHWM:");
    std::printf(
        "million: load %d of 1,000,000 products, %zu bytes, %.0f ms; server VmRSS %.0f MiB after, VmHWM %.0f MiB\n",
        round + 1, bytes, took, after, peak);
  }
  const double reply = static_cast<double>(bytes) / (1 << 20);
  std::printf(
      "  server before the loads %.0f MiB; after %.0f MiB = %.2fx the reply (%.0f MiB), peak %.0f MiB = %.2fx "
      "(target <= 1.2x)\n",
      before, after, after / reply, reply, peak, peak / reply);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 8;
  bool onlyUnread = false, onlyMillion = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      const std::string only = argv[++i];
      onlyUnread = only == "unread";
      onlyMillion = only == "million";
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path logs = fs::temp_directory_path() / ("brv-load-million-" + std::to_string(::getpid()) + ".log");
  try {
    if (!onlyUnread) millionPhase(logs.string());
  } catch (const std::exception& e) {
    std::printf("million: %s\n", e.what());
  }
  std::error_code removed;
  fs::remove(logs, removed);
  if (onlyMillion) return 0;
  const fs::path dir = fs::temp_directory_path() / ("brv-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string dbPath = (dir / "load.db").string();
  {
    // 400 branches (the operator has 240), two expense types of 5,000
    // products; only branch 0001 holds rows at the start.
    server::password::initialise();
    server::SqliteDatabase db(dbPath);
    server::schema::migrate(db);
    server::DemoSpec spec;
    spec.branches = 400;
    spec.expenses = 2;
    spec.products = 10000;
    spec.branchesWithRows = 3;
    server::DemoData::fill(db, spec, server::password::hash(kPassword));
  }
  int status = 0;
  if (!onlyUnread) {
    ServerProcess server(dbPath, (dir / "server.log").string());
    const int port = server.port();
    std::printf("brv-server pid %d on 127.0.0.1:%d, %.0f s a phase\n", static_cast<int>(server.pid()), port, seconds);
    freshUsers(port, 1);  // the first login of the day, for the verified-password cache
    const Figures alone = measure(port, seconds, "GetMaiorVersao", {"2026"});
    const Figures aloneProd = measure(port, seconds, "GetProdDesp", {"2026", "1", "0003", "", "1", "002", "GET"});
    const Figures freshAlone = freshUsers(port, 5);
    std::printf("alone:\n");
    row("logged-in client, GetMaiorVersao", alone, alone);
    row("logged-in client, GetProdDesp GET", aloneProd, aloneProd);
    row("new user: connect, login, first call", freshAlone, freshAlone);
    floodPhase(port, seconds, alone, freshAlone);
    linesPhase(server, seconds, alone);
    replicaPhase(port, seconds, alone, aloneProd);
    if (!server.alive()) {
      std::printf("the server died; see %s\n", (dir / "server.log").c_str());
      status = 1;
    }
  }
  unreadPhase(dbPath, (dir / "server-unread.log").string(), seconds);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
