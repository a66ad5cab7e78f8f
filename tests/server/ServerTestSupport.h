#pragma once
// Test support for the server: a fresh database per test on either engine,
// the whole protocol in-process (RpcSession without sockets), a brv-server
// child process, and a line client over loopback TCP.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/Database.h"
#include "server/DemoData.h"
#include "server/MemoryBudget.h"
#include "server/WorkerPool.h"
#include "server/RpcSession.h"

namespace servertest {

using nlohmann::json;

enum class Backend { Sqlite, Postgres };
std::string backendName(Backend b);
// PostgreSQL tests run when BRV_TEST_PG_URL names a server.
bool backendAvailable(Backend b);

constexpr const char* kPassword = "senha-de-teste";
constexpr const char* kOperator = "0042";

// 6 branches (the demo operator has 0001..0003), 3 expense types, 30
// products (10 per expense type).
server::DemoSpec smallSpec();

// Passes every call to a real connection; a test overrides the calls it
// watches or disturbs.
class ForwardingDatabase : public server::Database {
 public:
  explicit ForwardingDatabase(std::unique_ptr<server::Database> real) : real_(std::move(real)) {}
  server::Dialect dialect() const override { return real_->dialect(); }
  server::ResultSet query(std::string_view sql, const server::SqlParams& params) override {
    return real_->query(sql, params);
  }
  void queryRows(std::string_view sql, const server::SqlParams& params, const server::EachRow& each) override {
    real_->queryRows(sql, params, each);
  }
  std::vector<server::ResultSet> batch(const std::vector<Statement>& statements) override {
    return real_->batch(statements);
  }
  std::vector<server::ResultSet> batchAndCommit(const std::vector<Statement>& statements) override {
    return real_->batchAndCommit(statements);
  }
  std::int64_t execute(std::string_view sql, const server::SqlParams& params) override {
    return real_->execute(sql, params);
  }
  void executeScript(std::string_view sql) override { real_->executeScript(sql); }
  void begin() override { real_->begin(); }
  void commit() override { real_->commit(); }
  void rollback() noexcept override { real_->rollback(); }
  void setLockDeadline(Deadline d) override { real_->setLockDeadline(d); }
  void setBulkCache(std::size_t bytes) noexcept override { real_->setBulkCache(bytes); }

 protected:
  server::Database& real() { return *real_; }

 private:
  std::unique_ptr<server::Database> real_;
};

// A database of its own for one test: a temporary SQLite file, or a
// PostgreSQL schema that is dropped afterwards.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  const std::string& url() const { return url_; }  // for brv-server --db
  const std::string& dir() const { return dir_; }  // scratch folder
  server::ConnectionFactory factory() const;

  // Schema plus demo data of `spec`, the demo operator's password kPassword.
  void seed(const server::DemoSpec& spec = smallSpec());
  // Direct statements for set-up and checks.
  server::ResultSet sql(const std::string& statement, const server::SqlParams& params = {});

 private:
  Backend backend_;
  std::string dir_, url_, schema_, baseUrl_;
  std::unique_ptr<server::Database> direct_;
};

// One client of the in-process protocol; `peer` is its address.
class Client {
 public:
  explicit Client(server::ServerContext ctx, std::string peer = "") : session_(ctx, std::move(peer)) {}
  // Sends one request line, returns the parsed reply (null for none).
  json line(const std::string& text);
  // The same through the transport's form: handleAsync, whose reply comes
  // later, from another thread.
  struct Pending {
    std::shared_ptr<std::promise<std::pair<std::string, bool>>> promise;
    std::shared_future<std::pair<std::string, bool>> future;
    // The reply came before handleAsync returned: nothing was queued.
    bool answeredAtOnce = false;
    bool ready() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // The parsed reply (null for none); the test fails when none comes in
    // `timeout`.
    json get(std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  };
  Pending send(const std::string& text);
  Pending sendRequest(const std::string& method, const json& params);
  static std::string loginParams(const std::string& password = kPassword, const std::string& op = kOperator);
  server::RpcSession& session() { return session_; }
  json request(const std::string& method, const json& params);
  // result.value of a call; the test fails on an error reply.
  json value(const std::string& method, const json& params);
  // The error object of a call; the test fails on a success reply.
  json error(const std::string& method, const json& params);
  json login(const std::string& password = kPassword, const std::string& op = kOperator);
  bool closeRequested() const { return closeRequested_; }

 private:
  server::RpcSession session_;
  int id_ = 0;
  bool closeRequested_ = false;
};

struct HarnessOptions {
  std::size_t connections = 4;  // readers' connections (and threads)
  std::size_t memoryLimit = 0;  // the request memory budget; 0: none
  bool workers = false;         // readers' and writers' threads for handleAsync
  std::chrono::milliseconds writeWait = server::kDefaultWriteWait;
  std::size_t authConnections = 2;  // the Authenticator's own connections
  server::AuthenticatorOptions auth;
  std::FILE* log = nullptr;                  // where the server's log goes; null: nowhere
  bool quietLog = false;                     // as brv-server --quiet
  std::vector<std::string> trustedGateways;  // canonical addresses
};

// Pools, authenticator and log for in-process clients, built as brv-server
// builds them: readers, writers and password checks on connections of their
// own.
class Harness {
 public:
  explicit Harness(server::ConnectionFactory factory, std::size_t connections = 4);
  Harness(server::ConnectionFactory factory, HarnessOptions options);
  ~Harness();
  std::unique_ptr<Client> client(bool loggedIn = true, const std::string& peer = "");
  server::ServerContext context();
  server::MemoryBudget* memory() { return memory_.get(); }
  server::ConnectionPool& authPool() { return authPool_; }

 private:
  HarnessOptions options_;
  server::ConnectionPool pool_, writePool_, authPool_;
  server::Authenticator auth_;
  std::unique_ptr<server::MemoryBudget> memory_;
  std::unique_ptr<server::WorkerPool> readers_, writers_;
  server::CallLog log_;
};

// A log file of the test's own, read back as text.
class LogFile {
 public:
  LogFile() : file_(std::tmpfile()) {}
  ~LogFile() {
    if (file_) std::fclose(file_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  std::FILE* file() const { return file_; }
  std::string text() const;
  // The lines that hold `part`.
  std::vector<std::string> linesWith(const std::string& part) const;

 private:
  std::FILE* file_;
};

// Packets in readable form: "0001 Matriz São Paulo|0002 Filial Campinas".
std::vector<json> rows(const json& packetVariant);
std::string render(const json& packetVariant, const std::vector<std::string>& fields, char sep = '|');
// The value of a field in a row, by name.
json cell(const json& packetVariant, std::size_t row, const std::string& field);
// A change set with one update of the named months of a loaded row.
json updateDelta(const json& productsPacket, std::size_t row, const std::vector<std::pair<std::string, double>>& set);
json deleteDelta(const json& productsPacket, std::size_t row);
// Items whose stored totals are not the sums of their rows, one line per
// month that differs ("2026/1/0001/001 JAN stored 5500 rows 5600"); only
// the items named "year/version/branch/expense" in `items`, or all. The
// sums are taken in SQL as the server keeps totals (whole cents) and
// compared exactly.
std::string totalsDrift(TestDatabase& db, const std::set<std::string>& items = {});
// [year, version, branch, "", seq, expense, operation]
json prodDespArgs(const std::string& year, const std::string& version, const std::string& branch,
                  const std::string& expense, const std::string& operation);

// A brv-server child process; its stderr goes to a file in `dir`.
class ServerProcess {
 public:
  // `binary`: another brv-server than the one built here (an installed one).
  ServerProcess(const std::string& dir, std::vector<std::string> args, const std::string& binary = "");
  ~ServerProcess();
  // Waits for "listening on 127.0.0.1:PORT"; 0 when the process ended first.
  int port(double timeoutSeconds = 30);
  void kill(int signal);
  // Waits for the process to end; its exit code, or 128+signal.
  int wait();
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string logPath_;
  int port_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

std::string serverBinary();

// The error object of a reply line; null when there is none.
json errorOf(const std::optional<std::string>& line);

class LineClient;

// Tests against a brv-server process on a fresh SQLite database.
class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Starts brv-server on the test's database with `extra` options.
  std::unique_ptr<ServerProcess> start(std::vector<std::string> extra = {});
  // A logged-in client that proves the server still serves.
  static void expectServes(LineClient& c);

  std::unique_ptr<TestDatabase> db;
};

// A blocking line client over loopback TCP, with a receive timeout. It
// connects from `source`, a loopback address (127.0.0.2 stands for another
// client machine).
class LineClient {
 public:
  explicit LineClient(int port, double timeoutSeconds = 30, const char* source = "127.0.0.1");
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the peer closed or reset the connection.
  bool send(const std::string& bytes);
  // As much as the socket takes now, never waiting; the count of bytes taken.
  std::size_t sendWithoutWaiting(const std::string& bytes);
  // A line without "\n"; nullopt on end of stream, reset or timeout.
  std::optional<std::string> readLine();
  json call(const std::string& method, const json& params);
  json value(const std::string& method, const json& params);
  bool login(const std::string& password = kPassword);
  // The last reply call() read (null when none), for failure messages.
  const json& lastReply() const { return last_; }
  // True once the server has closed the connection (read gives end or reset).
  bool closedByPeer();
  void close();
  // Ends the connection with a reset (RST), as a client that crashed would.
  void reset();

 private:
  int fd_ = -1;
  std::string buffer_;
  json last_;
  int id_ = 0;
};

}  // namespace servertest
