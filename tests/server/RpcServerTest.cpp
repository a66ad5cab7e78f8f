// RpcServer in-process: stand-in sessions (through the server's
// SessionFactory) that fail, answer late from other threads or hold their
// line; the shared memory budget with the real sessions; the derived
// connection limit and the options that set the limits.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ServerTestSupport.h"
#include "server/Request.h"
#include "server/RpcServer.h"
#include "server/ServerOptions.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs jobs at their times on a thread of its own; the jobs still waiting
// when it is destroyed are dropped.
class Later {
 public:
  Later() : thread_([this] { loop(); }) {}
  ~Later() { stop(); }
  // Ends the thread; the jobs not run are dropped, later ones refused.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::multimap<Clock::time_point, std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }
  void after(std::chrono::milliseconds delay, std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      jobs_.emplace(Clock::now() + delay, std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (jobs_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = jobs_.begin();
      if (Clock::now() < first->first) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      auto job = std::move(first->second);
      jobs_.erase(first);
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// What the stand-in sessions of one server did. Their lines are words:
//   login          logs in (the line limit grows from 4 KiB to the configured one)
//   slow N         answers "N" from another thread, `delay` later
//   hold           answers "held" once release() is called
//   throw          handleAsync throws std::bad_alloc
//   done-and-throw answers, then throws
//   limit-throws   answers; from then on lineLimit throws
//   anything else  answers "echo:" and the line, before handleAsync returns
struct Script {
  std::chrono::milliseconds delay{50};
  std::atomic<int> started{0};
  std::atomic<int> cancels{0};
  std::atomic<int> overlaps{0};  // a line given while the previous one was unanswered
  Later later;
  std::mutex mutex;
  std::function<void(std::string)> held;  // the answer of the held line

  void hold(std::function<void(std::string)> answer) {
    std::lock_guard lock(mutex);
    held = std::move(answer);
  }
  // Answers the held line; false when none is held.
  bool release() {
    std::function<void(std::string)> answer;
    {
      std::lock_guard lock(mutex);
      answer = std::exchange(held, nullptr);
    }
    if (!answer) return false;
    answer("held");
    return true;
  }
};

class ScriptedSession : public server::LineSession {
 public:
  explicit ScriptedSession(Script& script) : script_(script) {}

  void handleAsync(std::string line, server::RpcSession::Done done) override {
    ++script_.started;
    if (busy_.exchange(true)) ++script_.overlaps;
    auto answer = [this, done](std::string reply) {
      busy_ = false;
      done(std::move(reply), false);
    };
    if (line == "login") {
      loggedIn_ = true;
      return answer("ok");
    }
    if (line == "throw") throw std::bad_alloc();
    if (line == "done-and-throw") {
      answer("ok");
      throw std::runtime_error("after the answer");
    }
    if (line == "limit-throws") {
      limitThrows_ = true;
      return answer("ok");
    }
    if (line.rfind("slow ", 0) == 0) {
      script_.later.after(script_.delay, [answer, n = line.substr(5)] { answer(n); });
      return;
    }
    if (line == "hold") return script_.hold(answer);
    answer("echo:" + line);
  }
  void cancel() override { ++script_.cancels; }
  std::size_t lineLimit(std::size_t configuredMax) const override {
    if (limitThrows_) throw std::bad_alloc();
    return loggedIn_ ? configuredMax : std::min<std::size_t>(configuredMax, 4096);
  }
  bool loggedIn() const override { return loggedIn_; }

 private:
  Script& script_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> limitThrows_{false};
};

// An RpcServer on a thread of its own.
class InProcessServer {
 public:
  InProcessServer(server::ServerContext context, server::ListenOptions options, server::SessionFactory sessions = {})
      : rpc_(context, std::move(options), std::move(sessions)), thread_([this] { rpc_.run(); }) {}
  ~InProcessServer() {
    rpc_.stop();
    thread_.join();
  }
  int port() const { return rpc_.port(); }
  server::RpcServer& rpc() { return rpc_; }

 private:
  server::RpcServer rpc_;
  std::thread thread_;
};

// Waits until `value` stops changing (or the safety limit passes); its last value.
template <class F>
auto settled(F value) {
  auto last = value();
  for (int stable = 0, i = 0; stable < 5 && i < 100; ++i) {
    std::this_thread::sleep_for(100ms);
    auto now = value();
    stable = now == last ? stable + 1 : 0;
    last = now;
  }
  return last;
}

template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class RpcServerTest : public ::testing::Test {
 protected:
  RpcServerTest()
      : pool_([]() -> std::unique_ptr<server::Database> { throw std::runtime_error("no database"); }, 1),
        auth_(pool_) {}
  // The late answers go before the server: each holds its connection.
  void TearDown() override {
    script.later.stop();
    script.held = nullptr;
    server.reset();
  }

  InProcessServer& start(server::ListenOptions options = {}, server::MemoryBudget* memory = nullptr) {
    server::ServerContext ctx{pool_, auth_, log_, memory};
    server = std::make_unique<InProcessServer>(ctx, std::move(options), [this](server::ServerContext, std::string) {
      return std::make_unique<ScriptedSession>(script);
    });
    return *server;
  }

  server::ConnectionPool pool_;
  server::Authenticator auth_;
  server::CallLog log_{nullptr};
  Script script;
  std::unique_ptr<server::MemoryBudget> budget;
  std::unique_ptr<InProcessServer> server;
};

// --- failures in a connection's handlers ------------------------------------------

TEST_F(RpcServerTest, AFailingHandlerClosesItsConnectionOnly) {
  start();
  for (const char* failure : {"throw", "done-and-throw", "limit-throws"}) {
    SCOPED_TRACE(failure);
    LineClient bystander(server->port());
    ASSERT_TRUE(bystander.send("login\n"));
    ASSERT_EQ(bystander.readLine(), "ok");

    LineClient victim(server->port());
    ASSERT_TRUE(victim.send("login\n"));
    ASSERT_EQ(victim.readLine(), "ok");
    ASSERT_TRUE(victim.send(std::string(failure) + "\n"));
    // A reply may come before the failure; then the connection ends.
    std::optional<std::string> line;
    while ((line = victim.readLine())) EXPECT_EQ(*line, "ok");
    EXPECT_TRUE(victim.closedByPeer());

    ASSERT_TRUE(bystander.send("ping\n"));
    EXPECT_EQ(bystander.readLine(), "echo:ping");
    LineClient newcomer(server->port());
    ASSERT_TRUE(newcomer.send("ping\n"));
    EXPECT_EQ(newcomer.readLine(), "echo:ping");
  }
}

// --- one line at a time, in order, with a bounded queue -----------------------------

TEST_F(RpcServerTest, LinesAnsweredLateFromOtherThreadsComeBackInOrder) {
  script.delay = 2ms;
  start();
  LineClient c(server->port());
  std::string lines;
  // Late answers from another thread and answers given at once, mixed.
  for (int i = 0; i < 300; ++i)
    lines += i % 3 ? "slow " + std::to_string(i) + "\n" : "now" + std::to_string(i) + "\n";
  std::jthread sender([&] { c.send(lines); });
  for (int i = 0; i < 300; ++i) {
    auto line = c.readLine();
    ASSERT_TRUE(line.has_value()) << i;
    EXPECT_EQ(*line, i % 3 ? std::to_string(i) : "echo:now" + std::to_string(i));
  }
  EXPECT_EQ(script.overlaps, 0);
}

TEST_F(RpcServerTest, AClientThatSendsAheadIsReadNoFurtherThanItsQueue) {
  budget = std::make_unique<server::MemoryBudget>(std::size_t{1} << 30);
  start({}, budget.get());
  struct Case {
    std::size_t lineBytes;
    int count;               // 64 MiB in all, sent while the first line is held
    std::size_t maxCharged;  // what the server may hold beyond its free base
  };
  const std::vector<Case> cases = {
      // Stopped by the count of lines that wait.
      {2000, 32 << 10, std::size_t{256} << 10},
      // Stopped by their bytes: one large line waits, not the queue's worth
      // (charged as the buffer's capacity, at most twice what it holds).
      {1 << 20, 64, (std::size_t{2} << 20) + (std::size_t{256} << 10)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lineBytes);
    LineClient c(server->port());
    ASSERT_TRUE(c.send("login\nhold\n"));
    ASSERT_EQ(c.readLine(), "ok");
    const std::string filler(k.lineBytes, 'x');
    std::atomic<std::size_t> sent{0};
    std::jthread sender([&] {
      for (int i = 0; i < k.count; ++i) {
        const std::string line = filler + std::to_string(i) + "\n";
        if (!c.send(line)) return;
        sent += line.size();
      }
    });
    const std::size_t stalled = settled([&] { return sent.load(); });
    EXPECT_LT(stalled, k.lineBytes * k.count) << "the client could send all it had";
    // What the server buffers beyond its read buffer is charged to the
    // budget: never what the socket could take.
    EXPECT_LT(budget->used(), k.maxCharged);
    ASSERT_TRUE(script.release());
    EXPECT_EQ(c.readLine(), "held");
    for (int i = 0; i < k.count; ++i) {
      auto line = c.readLine();
      ASSERT_TRUE(line.has_value()) << i;
      ASSERT_EQ(line->substr(5 + k.lineBytes), std::to_string(i));
    }
  }
  EXPECT_EQ(script.overlaps, 0);
}

// --- a client that has gone -----------------------------------------------------------

TEST_F(RpcServerTest, AResetDropsTheLinesThatWait) {
  script.delay = 100ms;
  start();
  // Within the queue the reset is read while a line runs; beyond it, the
  // server has stopped reading and learns of it from the failed write.
  for (int pipelined : {10, 200}) {
    SCOPED_TRACE(pipelined);
    script.started = 0;
    script.cancels = 0;
    LineClient c(server->port(), 10);
    ASSERT_TRUE(c.connected());
    std::string lines;
    for (int i = 0; i < pipelined; ++i) lines += "slow " + std::to_string(i) + "\n";
    ASSERT_TRUE(c.send(lines));
    ASSERT_EQ(c.readLine(), "0");
    c.reset();
    const int started = settled([&] { return script.started.load(); });
    // The first line, the one running at the reset, and at most one more.
    EXPECT_LE(started, 3);
    EXPECT_GE(script.cancels, 1);
  }
}

// --- the memory budget, with the server's sessions ------------------------------------

TEST(RpcServerMemory, TheLinesAConnectionBuffersAreChargedAndRefusedBeyondTheBudget) {
  TestDatabase db(Backend::Sqlite);
  db.seed();
  HarnessOptions ho;
  ho.memoryLimit = 16 << 20;
  Harness harness(db.factory(), ho);
  server::MemoryBudget& budget = *harness.memory();
  InProcessServer server(harness.context(), {});

  LineClient bystander(server.port());
  ASSERT_TRUE(bystander.login());
  // An open connection is charged while it lives (once its login's reply
  // has gone, only the connection itself).
  const std::size_t open = server::kConnectionBytes;
  EXPECT_TRUE(eventually([&] { return budget.used() == open; })) << budget.used();
  const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"GetMaiorVersao\",\"params\":[\"";
  {
    // 4 MiB of an unfinished line: held, and charged beyond the free base.
    LineClient c(server.port());
    ASSERT_TRUE(c.login());
    ASSERT_TRUE(c.send(head + std::string(4 << 20, '7')));
    EXPECT_TRUE(eventually([&] { return budget.used() >= open + (4u << 20) - server::kFreeBufferBytes; }))
        << budget.used();
  }
  EXPECT_TRUE(eventually([&] { return budget.used() == open; })) << budget.used();
  {
    // 16 MiB: refused once the budget is spent, without the rest.
    LineClient c(server.port(), 30);
    ASSERT_TRUE(c.login());
    std::jthread sender([&] { c.send(head + std::string(16 << 20, '7')); });
    auto reply = c.readLine();
    json j = reply ? json::parse(*reply, nullptr, false) : json();
    EXPECT_EQ(j["error"]["code"], -32600) << (reply ? reply->substr(0, 200) : "no reply");
    EXPECT_EQ(j["error"]["message"], std::string(server::kOutOfMemoryMessage));
    EXPECT_TRUE(c.closedByPeer());
  }
  EXPECT_TRUE(eventually([&] { return budget.used() == open; })) << budget.used();
  json v = bystander.value("GetMaiorVersao", {"2025"});
  EXPECT_EQ(render(v[2], {"CDVERSAOORCA"}), "2");
}

// --- the limits ---------------------------------------------------------------------------

TEST(ConnectionLimit, DerivedFromTheDescriptorLimitLessAReserve) {
  for (std::uint64_t limit : {64u, 256u, 1024u, 65536u}) {
    for (int threads : {1, 4, 32}) {
      const std::size_t cap = server::defaultMaxConnections(limit, threads);
      EXPECT_GT(cap, 0u) << limit << " " << threads;
      EXPECT_LT(cap, limit) << limit << " " << threads;
      // Room for the database connections of every thread, and more.
      if (limit >= 1024) {
        EXPECT_GE(limit - cap, 64u + 4u * threads) << limit << " " << threads;
      }
    }
  }
  // The server's own limit, when none is set.
  rlimit rl{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
  server::ConnectionPool pool([]() -> std::unique_ptr<server::Database> { throw std::runtime_error("none"); }, 1);
  server::Authenticator auth(pool);
  server::CallLog log(nullptr);
  server::ListenOptions o;
  o.threads = 3;
  server::RpcServer rpc({pool, auth, log}, o);
  EXPECT_EQ(rpc.maxConnections(), server::defaultMaxConnections(rl.rlim_cur, 3));
  o.maxConnections = 7;
  server::RpcServer set({pool, auth, log}, o);
  EXPECT_EQ(set.maxConnections(), 7u);
}

TEST(ConnectionLimit, CommandLineOptionsSetTheLimits) {
  auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  auto o = server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite"}, none);
  EXPECT_EQ(o.listen.maxConnections, 0u);
  EXPECT_EQ(o.listen.maxConnectionsPerAddress, 256u);
  EXPECT_EQ(o.listen.maxQueuedLines, 32u);
  EXPECT_EQ(o.listen.loginTimeout, 10s);
  EXPECT_EQ(o.listen.lineTimeout, 60s);
  EXPECT_EQ(o.listen.idleTimeout, 30min);
  EXPECT_EQ(o.memoryBudget, std::size_t{1} << 30);
  EXPECT_EQ(o.writeWait, 10s);

  o = server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite", "--max-connections", "500",
                                    "--max-connections-per-address=20", "--max-queued-lines", "4", "--login-timeout",
                                    "3", "--line-timeout", "7", "--memory-budget", "256", "--write-wait=2"},
                                   none);
  EXPECT_EQ(o.memoryBudget, std::size_t{256} << 20);
  EXPECT_EQ(o.writeWait, 2s);
  EXPECT_EQ(o.listen.maxConnections, 500u);
  EXPECT_EQ(o.listen.maxConnectionsPerAddress, 20u);
  EXPECT_EQ(o.listen.maxQueuedLines, 4u);
  EXPECT_EQ(o.listen.loginTimeout, 3s);
  EXPECT_EQ(o.listen.lineTimeout, 7s);

  for (const char* option : {"--max-connections", "--max-connections-per-address", "--max-queued-lines",
                             "--login-timeout", "--line-timeout", "--memory-budget", "--write-wait", "--writers"}) {
    for (const char* bad : {"0", "-1", "x", ""}) {
      EXPECT_THROW(server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite", option, bad}, none),
                   std::invalid_argument)
          << option << " " << bad;
    }
    EXPECT_NE(std::string(server::ServerOptions::usage()).find(option), std::string::npos) << option;
  }
}

// The trusted gateways: repeated options or comma lists, the environment
// when the command line names none, IP addresses only, in one form.
TEST(TrustedGateways, FromTheCommandLineOrTheEnvironment) {
  auto env = [](const char* value) {
    return [value](const char* name) -> std::optional<std::string> {
      if (value && std::string(name) == "BRV_TRUSTED_GATEWAY") return value;
      return std::nullopt;
    };
  };
  struct Case {
    std::vector<std::string> args;
    const char* environment;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, {}},
      {{"--trusted-gateway", "10.0.0.5"}, nullptr, {"10.0.0.5"}},
      {{"--trusted-gateway", "10.0.0.5, 10.0.0.6", "--trusted-gateway=::FFFF:10.0.0.7"},
       nullptr,
       {"10.0.0.5", "10.0.0.6", "10.0.0.7"}},
      {{}, "10.0.0.8,2001:DB8::1", {"10.0.0.8", "2001:db8::1"}},
      {{"--trusted-gateway", "10.0.0.5"}, "10.0.0.8", {"10.0.0.5"}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"--db", "sqlite:/tmp/x.sqlite"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    EXPECT_EQ(server::ServerOptions::parse(args, env(k.environment)).trustedGateways, k.expected)
        << ::testing::PrintToString(k.args) << " " << (k.environment ? k.environment : "");
  }
  for (const char* bad : {"", "gateway.example", "10.0.0.5,", "10.0.0.256", "10.0.0.5/24"}) {
    EXPECT_THROW(server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite", "--trusted-gateway", bad},
                                              env(nullptr)),
                 std::invalid_argument)
        << bad;
    EXPECT_THROW(server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite"}, env(bad)), std::invalid_argument)
        << bad;
  }
}

// The writers' threads: the engine's own number unless one is given; PostgreSQL
// runs writers at once, SQLite one at a time.
TEST(ConnectionLimit, TheWritersAreTheEnginesDefaultUnlessGiven) {
  auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  struct Case {
    std::vector<std::string> args;
    std::size_t writers;
  };
  const std::vector<Case> cases = {
      {{"--db", "sqlite:/tmp/x.sqlite"}, 2},
      {{"--db", "postgresql://u@127.0.0.1/db"}, 4},
      {{"--db", "sqlite:/tmp/x.sqlite", "--writers", "1"}, 1},
      {{"--db", "postgresql://u@127.0.0.1/db", "--writers=20"}, 20},
  };
  for (const auto& c : cases) {
    const auto o = server::ServerOptions::parse(c.args, none);
    EXPECT_EQ(o.writerThreads(), c.writers) << c.args.back();
  }
  EXPECT_THROW(server::ServerOptions::parse({"--db", "sqlite:/tmp/x.sqlite", "--writers", "65"}, none),
               std::invalid_argument);
}

}  // namespace
}  // namespace servertest
