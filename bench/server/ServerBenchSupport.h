#pragma once
// What the server benchmarks share: the in-process server of brv-server, a
// line client of the measured loops, the benchmark's database.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchClient.h"
#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/Database.h"
#include "server/DatabaseUrl.h"
#include "server/RpcServer.h"
#include "server/ServerOptions.h"

namespace server_bench {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kPassword = "senha-de-benchmark";

inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A blocking line client of the measured loops: a failure ends the benchmark.
class Client : public bench::LineClient {
 public:
  explicit Client(int port) : LineClient(port) {
    if (!ok()) throw std::runtime_error("connect");
  }
  json call(const std::string& method, const json& params) { return json::parse(roundTrip(request(method, params))); }
  void login(const std::string& op) {
    if (!LineClient::login(op, kPassword)) throw std::runtime_error("login failed for " + op);
  }
};
// The server of brv-server, in-process on a thread.
class Server {
 public:
  // As brv-server builds it: readers, writers and password checks each on
  // threads and connections of their own, the writers as many as its
  // default for the engine.
  Server(const server::DatabaseUrl& url, int threads)
      : factory_(url.factory()),
        pool_(factory_, static_cast<std::size_t>(threads)),
        writePool_(factory_, server::defaultWriterThreads(url.dialect)),
        authPool_(factory_, 2),
        auth_(authPool_),
        readers_(static_cast<std::size_t>(threads)),
        writers_(server::defaultWriterThreads(url.dialect)) {
    server::ListenOptions o;
    o.threads = threads;
    server::ServerContext context{pool_, auth_, log_, &memory_};
    context.writePool = &writePool_;
    context.readers = &readers_;
    context.writers = &writers_;
    context.idleSavesOnReader = url.dialect == server::Dialect::Sqlite;
    rpc_ = std::make_unique<server::RpcServer>(context, o);
    thread_ = std::thread([this] { rpc_->run(); });
  }
  ~Server() {
    rpc_->stop();
    thread_.join();
    auth_.stop();
    readers_.stop();
    writers_.stop();
  }
  int port() const { return rpc_->port(); }

 private:
  server::ConnectionFactory factory_;
  server::ConnectionPool pool_, writePool_, authPool_;
  server::Authenticator auth_;
  server::WorkerPool readers_, writers_;
  server::MemoryBudget memory_{server::kDefaultMemoryBudget};
  server::CallLog log_{nullptr};
  std::unique_ptr<server::RpcServer> rpc_;
  std::thread thread_;
};
std::string branchCode(int b);

// A database with 200 branches, one expense type of 2,000 products, rows only
// in branch 0001, every 2026 item open; operators 0007 (all branches) and
// 0042 get kPassword.
void seed(server::Database& db, int products = 2000, int branches = 200);

json prodDesp(const std::string& branch, const std::string& op = "GET");

// A change set of one row of a GetProdDesp packet, its JAN set to `jan`.
json oneRowDelta(const json& packet, std::size_t row, double jan);

// Part 1: setReplica against raw copies, on SQLite in `dir` and on the
// PostgreSQL server at `pgUrl` (each only when asked for).
void benchReplicaSqlite(const std::string& dir, bool quick, const std::vector<int>& sizes);
void benchReplicaPostgres(const std::string& pgUrl, bool quick, const std::vector<int>& sizes);

// Part 4: GetProdDesp of each number of products (ProdDespBench.cpp).
void benchLoads(const std::vector<int>& sizes, bool quick);

}  // namespace server_bench
