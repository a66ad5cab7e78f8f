// Long replies sent in pieces while they are written: the bytes are those of
// the reply sent whole (one request or a batch), a failure before the first
// piece is answered as always and one after it cuts the line and closes the
// connection, a client that stops reading or goes away stops the writer, and
// the server goes on serving the others.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "server/DatabaseError.h"
#include "server/RpcServer.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using server::Database;
using server::DatabaseError;
using server::ResultSet;
using server::SqlParams;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// A raw client: what comes, byte for byte, and how the stream ended.
class RawClient {
 public:
  // `receiveBuffer` > 0: a small socket buffer, for a client slow to read.
  explicit RawClient(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~RawClient() { closeNow(); }
  void send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // Reads until `bytes` more have come (or the stream ends).
  void readAtLeast(std::size_t bytes) {
    const std::size_t want = got_.size() + bytes;
    while (got_.size() < want && readSome()) {
    }
  }
  // Reads up to and without the next "\n"; nullopt when the stream ends first.
  std::optional<std::string> line() {
    for (;;) {
      const auto nl = got_.find('\n');
      if (nl != std::string::npos) {
        std::string out = got_.substr(0, nl);
        got_.erase(0, nl + 1);
        return out;
      }
      if (!readSome()) return std::nullopt;
    }
  }
  // Everything until the stream ends; false on a read time-out.
  bool readToEnd() {
    while (readSome()) {
    }
    return !timedOut_;
  }
  const std::string& received() const { return got_; }
  // Goes with a reset, as a client that crashed would.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closeNow();
  }
  void login() {
    send(json({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "login"}, {"params", json::parse(Client::loginParams())}})
             .dump() +
         "\n");
    auto reply = line();
    ASSERT_TRUE(reply && json::parse(*reply).contains("result")) << reply.value_or("(none)");
  }

 private:
  bool readSome() {
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timedOut_ = true;
    if (n <= 0) return false;
    got_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  void closeNow() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::string got_;
  bool timedOut_ = false;
};

// An RpcServer on a thread of its own.
class ServerThread {
 public:
  ServerThread(server::ServerContext context, server::ListenOptions options, server::SessionFactory sessions = {})
      : rpc_(context, std::move(options), std::move(sessions)), thread_([this] { rpc_.run(); }) {}
  ~ServerThread() {
    rpc_.stop();
    thread_.join();
  }
  int port() const { return rpc_.port(); }

 private:
  server::RpcServer rpc_;
  std::thread thread_;
};

// --- the transport, with a stand-in session ---------------------------------

// What the stand-in writer managed: pieces taken, and whether the stream
// refused one.
struct WriterRecord {
  std::atomic<std::size_t> bytesTaken{0};
  std::atomic<bool> refused{false};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::vector<std::thread> threads;
  ~WriterRecord() {
    for (auto& t : threads) t.join();
  }
};

// "stream N": writes N pieces of 64 KiB on a thread of its own, then
// "end" (or nothing once refused). Any other line: "pong".
class WriterSession : public server::LineSession {
 public:
  explicit WriterSession(WriterRecord& record) : record_(record) {}
  void handleAsync(std::string line, server::RpcSession::Done done) override {
    if (line.rfind("stream ", 0) != 0) return done("pong", false);
    const int pieces = std::stoi(line.substr(7));
    std::lock_guard lock(record_.mutex);
    record_.threads.emplace_back([this, pieces, done = std::move(done), stream = stream_] {
      for (int i = 0; i < pieces; ++i) {
        std::string piece(64 * 1024, 'a');
        if (!stream->send(std::move(piece))) {
          record_.refused = true;
          record_.finished = true;
          return done("", true);
        }
        record_.bytesTaken += 64 * 1024;
      }
      record_.finished = true;
      done("end", false);
    });
  }
  void cancel() override {}
  std::size_t lineLimit(std::size_t configuredMax) const override { return configuredMax; }
  bool loggedIn() const override { return true; }
  void streamRepliesTo(std::shared_ptr<server::ReplyStream> stream) override { stream_ = std::move(stream); }

 private:
  WriterRecord& record_;
  std::shared_ptr<server::ReplyStream> stream_;
};

class StreamedTransportTest : public ::testing::Test {
 protected:
  StreamedTransportTest()
      : pool_([]() -> std::unique_ptr<Database> { throw std::runtime_error("no database"); }, 1), auth_(pool_) {}
  void start(std::chrono::milliseconds writeTimeout) {
    server::ListenOptions o;
    o.writeTimeout = writeTimeout;
    server_ = std::make_unique<ServerThread>(server::ServerContext{pool_, auth_, log_}, o,
                                             [this](server::ServerContext, std::string) {
                                               return std::make_unique<WriterSession>(record_);
                                             });
  }
  void expectServes() {
    RawClient other(server_->port());
    other.send("ping\n");
    EXPECT_EQ(other.line().value_or("(none)"), "pong");
  }
  void TearDown() override {
    server_.reset();
    for (auto& t : record_.threads) t.join();
    record_.threads.clear();
  }

  static constexpr std::size_t kTotal = 2000u * 64 * 1024;  // 128 MiB
  server::ConnectionPool pool_;
  server::Authenticator auth_;
  server::CallLog log_{nullptr};
  WriterRecord record_;
  std::unique_ptr<ServerThread> server_;
};

TEST_F(StreamedTransportTest, AClientThatDoesNotReadHoldsTheWriterBackThenClosesAtTheWriteTimeout) {
  start(300ms);
  RawClient slow(server_->port(), 4096);
  slow.send("stream 2000\n");
  ASSERT_TRUE(eventually([&] { return record_.finished.load(); }));
  EXPECT_TRUE(record_.refused);
  // What the socket buffers hold and two pieces: far from the whole reply.
  EXPECT_LT(record_.bytesTaken.load(), kTotal / 4);
  // The client gets what was sent, without the line's end, then the end of the stream.
  EXPECT_TRUE(slow.readToEnd());
  EXPECT_GT(slow.received().size(), 0u);
  EXPECT_EQ(slow.received().find('\n'), std::string::npos);
  expectServes();
}

TEST_F(StreamedTransportTest, AClientThatGoesMidReplyStopsTheWriter) {
  start(60s);
  {
    RawClient gone(server_->port());
    gone.send("stream 2000\n");
    gone.readAtLeast(100000);
    gone.reset();
  }
  // Refused long before the write timeout.
  ASSERT_TRUE(eventually([&] { return record_.finished.load(); }, 10s));
  EXPECT_TRUE(record_.refused);
  EXPECT_LT(record_.bytesTaken.load(), kTotal / 4);
  expectServes();
}

TEST_F(StreamedTransportTest, AReaderGetsEveryPieceThenTheRestOfTheLine) {
  start(60s);
  RawClient c(server_->port());
  c.send("stream 40\n");
  auto reply = c.line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, std::string(40u * 64 * 1024, 'a') + "end");
  c.send("ping\n");
  EXPECT_EQ(c.line().value_or("(none)"), "pong");
}

// --- the real sessions, with rows that can be held or fail ------------------

// Acts on the rows of every queryRows: counts them, may hold the statement
// after a row until released, or fail it at a row.
struct RowPlan {
  std::atomic<int> failAt{-1};     // the row (from 0) at which the statement fails
  std::atomic<int> holdAfter{-1};  // the row after which the statement waits for release()
  std::atomic<int> rows{0};
  std::atomic<bool> endedByThrow{false};
  std::atomic<bool> held{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool released = false;

  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    wake.notify_all();
  }
  void reset() {
    failAt = -1;
    holdAfter = -1;
    rows = 0;
    endedByThrow = false;
    held = false;
    std::lock_guard lock(mutex);
    released = false;
  }
};

class RowHookDatabase : public ForwardingDatabase {
 public:
  RowHookDatabase(std::unique_ptr<Database> real, std::shared_ptr<RowPlan> plan)
      : ForwardingDatabase(std::move(real)), plan_(std::move(plan)) {}
  void queryRows(std::string_view sql, const SqlParams& params, const server::EachRow& each) override {
    int n = 0;
    try {
      real().queryRows(sql, params, [&](const server::RowView& row) {
        if (n == plan_->failAt) throw DatabaseError("injected failure at a row");
        each(row);
        ++plan_->rows;
        if (n++ == plan_->holdAfter) {
          plan_->held = true;
          std::unique_lock lock(plan_->mutex);
          plan_->wake.wait(lock, [&] { return plan_->released; });
        }
      });
    } catch (...) {
      plan_->endedByThrow = true;
      throw;
    }
  }

 private:
  std::shared_ptr<RowPlan> plan_;
};

// 60 products in the item loaded, about 10 KB of reply, in pieces of 256 bytes.
class StreamedReplyTest : public ::testing::TestWithParam<Backend> {
 protected:
  static constexpr int kRows = 60;
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    server::DemoSpec spec = smallSpec();
    spec.products = 3 * kRows;
    db->seed(spec);
    auto real = db->factory();
    HarnessOptions options;
    options.workers = true;
    options.connections = 1;  // one reader: a worker not freed would block every later load
    harness = std::make_unique<Harness>(
        [real, p = plan]() -> std::unique_ptr<Database> { return std::make_unique<RowHookDatabase>(real(), p); },
        options);
    server::ServerContext ctx = harness->context();
    ctx.replyPiece = 256;
    server = std::make_unique<ServerThread>(ctx, server::ListenOptions{});
  }
  void TearDown() override {
    plan->release();
    server.reset();
  }
  static std::string load(int id) {
    return json({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "GetProdDesp"},
                 {"params", prodDespArgs("2026", "1", "0001", "001", "GET")}})
        .dump();
  }
  // The reply as a session sends it whole, not through a connection.
  std::string whole(const std::string& line) {
    auto c = harness->client();
    bool close = false;
    return c->session().handle(line, close);
  }
  void expectLoads(RawClient& c, int id) {
    c.send(load(id) + "\n");
    auto reply = c.line();
    ASSERT_TRUE(reply);
    json v = json::parse(*reply);
    ASSERT_TRUE(v.contains("result")) << *reply;
    EXPECT_EQ(rows(v["result"]["value"][2][0]).size(), static_cast<std::size_t>(kRows));
  }

  std::shared_ptr<RowPlan> plan = std::make_shared<RowPlan>();
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<ServerThread> server;
};

TEST_P(StreamedReplyTest, PiecesGoOutWhileTheRowsAreReadAndMakeTheSameLine) {
  RawClient c(server->port());
  c.login();
  plan->holdAfter = 20;
  c.send(load(7) + "\n");
  // Held after its 21st row: what came by then is the start of the reply.
  ASSERT_TRUE(eventually([&] { return plan->held.load(); }));
  c.readAtLeast(256);
  const std::string early = c.received();
  EXPECT_EQ(early.find('\n'), std::string::npos);
  EXPECT_EQ(early.rfind("{\"id\":7,", 0), 0u) << early.substr(0, 40);
  plan->release();
  auto streamed = c.line();
  ASSERT_TRUE(streamed);
  plan->reset();
  EXPECT_EQ(*streamed, whole(load(7)));
  EXPECT_EQ(plan->rows, kRows);
}

TEST_P(StreamedReplyTest, ABatchIsAnsweredWholeAsOneLine) {
  RawClient c(server->port());
  c.login();
  const std::string batch = "[" + load(3) + "," + load(4) + "]";
  c.send(batch + "\n");
  auto streamed = c.line();
  ASSERT_TRUE(streamed);
  const std::string expected = whole(batch);
  EXPECT_EQ(*streamed, expected);
  EXPECT_EQ(json::parse(expected).size(), 2u);
  expectLoads(c, 5);
}

TEST_P(StreamedReplyTest, AFailureBeforeTheFirstPieceIsAnErrorAndOneAfterItCutsTheLine) {
  struct Case {
    int failAt;
    bool cut;
  };
  for (const Case k : {Case{0, false}, Case{30, true}}) {
    SCOPED_TRACE(k.failAt);
    plan->reset();
    plan->failAt = k.failAt;
    RawClient c(server->port());
    c.login();
    c.send(load(9) + "\n");
    if (!k.cut) {
      auto reply = c.line();
      ASSERT_TRUE(reply);
      const json v = json::parse(*reply);
      EXPECT_EQ(v["id"], 9);
      EXPECT_TRUE(v.contains("error")) << *reply;
      plan->failAt = -1;
      expectLoads(c, 10);  // the connection goes on
    } else {
      // The start of the reply, no line end, then the end of the stream:
      // nothing a client could take for a reply.
      EXPECT_TRUE(c.readToEnd());
      EXPECT_EQ(c.received().rfind("{\"id\":9,", 0), 0u);
      EXPECT_EQ(c.received().find('\n'), std::string::npos);
      EXPECT_FALSE(json::accept(c.received()));
    }
  }
  plan->reset();
  RawClient other(server->port());
  other.login();
  expectLoads(other, 11);
}

TEST_P(StreamedReplyTest, AClientThatGoesMidReplyFreesTheWorkerAndItsConnection) {
  {
    RawClient c(server->port());
    c.login();
    plan->holdAfter = 20;
    c.send(load(12) + "\n");
    ASSERT_TRUE(eventually([&] { return plan->held.load(); }));
    c.readAtLeast(256);
    c.reset();
  }
  // Let the server see the reset before the statement goes on.
  std::this_thread::sleep_for(100ms);
  plan->release();
  ASSERT_TRUE(eventually([&] { return plan->endedByThrow.load(); }));
  EXPECT_LT(plan->rows, kRows);
  // The one reader and its database connection serve the next client.
  plan->reset();
  RawClient other(server->port());
  other.login();
  expectLoads(other, 13);
}

INSTANTIATE_TEST_SUITE_P(Engines, StreamedReplyTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// A client sends a batch of 100 loads and reads none of the replies. The
// server builds them no faster than the client takes them (a piece or so
// beyond what the sockets hold), charged to the memory budget while they
// wait; it serves the others meanwhile, and once the client reads, the rest
// follows: the line as it is sent whole.
TEST(UnreadBatch, ItsRepliesAreChargedAndBuiltNoFasterThanTheClientReads) {
  TestDatabase db(Backend::Sqlite);
  server::DemoSpec spec = smallSpec();
  spec.products = 6000;  // 2,000 rows an item: a reply of about 500 KB
  db.seed(spec);
  LogFile log;
  HarnessOptions options;
  options.workers = true;
  options.memoryLimit = 64u << 20;
  options.log = log.file();
  Harness harness(db.factory(), options);
  ServerThread server(harness.context(), server::ListenOptions{});
  std::string batch = "[";
  for (int i = 1; i <= 100; ++i)
    batch += (i > 1 ? "," : "") + json({{"jsonrpc", "2.0"},
                                        {"id", i},
                                        {"method", "GetProdDesp"},
                                        {"params", prodDespArgs("2026", "1", "0001", "001", "GET")}})
                                      .dump();
  batch += "]";
  auto loadsRun = [&] { return log.linesWith("call method=GetProdDesp").size(); };

  RawClient attacker(server.port(), 4096);
  attacker.login();
  attacker.send(batch + "\n");
  // Wait until the server has stopped making progress on the batch.
  std::size_t seen = 0;
  int still = 0;
  for (int i = 0; i < 200 && still < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = loadsRun();
    still = now == seen && now > 0 ? still + 1 : 0;
    seen = now;
  }
  RecordProperty("loads_built_while_unread", static_cast<int>(seen));
  RecordProperty("bytes_charged_while_unread", static_cast<int>(harness.memory()->used()));
  ASSERT_GT(seen, 0u);
  EXPECT_LT(seen, 40u) << "replies built while the client reads none (the sockets hold a few)";
  EXPECT_GT(harness.memory()->used(), 0u) << "the waiting replies are charged";
  EXPECT_LE(harness.memory()->used(), harness.memory()->limit());
  RawClient other(server.port());
  other.login();
  other.send(json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "GetMaiorVersao"}, {"params", {"2026"}}}).dump() + "\n");
  auto answer = other.line();
  ASSERT_TRUE(answer && json::parse(*answer).contains("result")) << answer.value_or("(none)");

  auto streamed = attacker.line();
  ASSERT_TRUE(streamed);
  EXPECT_EQ(loadsRun(), 100u);
  auto session = harness.client();
  bool close = false;
  EXPECT_TRUE(*streamed == session->session().handle(batch, close)) << "not the line sent whole";
  // Once the connections and the session (the rows it remembers) are gone,
  // nothing stays charged.
  session.reset();
  attacker.reset();
  other.reset();
  EXPECT_TRUE(eventually([&] { return harness.memory()->used() == 0; })) << harness.memory()->used();
}

}  // namespace
}  // namespace servertest
