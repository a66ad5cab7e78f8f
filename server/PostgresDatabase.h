#pragma once
// PostgresDatabase: a libpq connection. Statements are prepared once per SQL
// text (the `?` placeholders become $1, $2, ...); values travel as text
// parameters and come back converted by column type. A connection that broke
// is reset at the next statement.
//
// Every session gets limits, so that the database ends the work of a server
// that has gone (killed, or its host lost) instead of keeping its locks:
// statement_timeout, lock_timeout, idle_in_transaction_session_timeout and,
// on PostgreSQL 14 and later, client_connection_check_interval; the TCP
// connection has keepalives. A lock wait past lock_timeout fails as busy.

#include <chrono>
#include <string>
#include <unordered_map>

#include "server/Database.h"

struct pg_conn;
struct pg_result;

namespace server {

struct PostgresLimits {
  // Long enough for a replication to hundreds of branches.
  std::chrono::milliseconds statementTimeout{10 * 60 * 1000};
  // About the wait of a writer for the write lock of an item.
  std::chrono::milliseconds lockTimeout{10 * 1000};
  std::chrono::milliseconds idleInTransactionTimeout{60 * 1000};
  // How often a running statement checks that its client is still there.
  std::chrono::milliseconds connectionCheckInterval{5 * 1000};
  // TCP keepalives (seconds): idle time, probe interval, probes.
  int keepalivesIdle = 30, keepalivesInterval = 10, keepalivesCount = 3;
  int connectTimeoutSeconds = 10;
};

class PostgresDatabase : public Database {
 public:
  // `url` is a libpq connection URI (postgresql://...); settings it names
  // itself (keepalives, connect_timeout) take precedence over `limits`.
  // Throws DatabaseError.
  explicit PostgresDatabase(const std::string& url, const PostgresLimits& limits = {});
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  ResultSet query(std::string_view sql, const SqlParams& params = {}) override;
  void queryRows(std::string_view sql, const SqlParams& params, const EachRow& each) override;
  std::int64_t execute(std::string_view sql, const SqlParams& params = {}) override;
  std::vector<ResultSet> batch(const std::vector<Statement>& statements) override;
  std::vector<ResultSet> batchAndCommit(const std::vector<Statement>& statements) override;
  void executeScript(std::string_view sql) override;
  void begin() override;
  void commit() override;
  void rollback() noexcept override;

  // "?" placeholders to "$1".."$n", leaving quoted text alone.
  static std::string numberPlaceholders(std::string_view sql);

 private:
  pg_result* run(std::string_view sql, const SqlParams& params);
  // The name of the statement prepared for `sql` on this connection,
  // prepared first when it is not yet.
  const std::string& prepared(std::string_view sql);
  // Sends the statements in one pipeline (a BEGIN still owed in front, a
  // COMMIT behind them when `thenCommit`) and returns their results; throws
  // the first failure once every reply is read. A failed statement leaves
  // the ones after it, the COMMIT too, unrun.
  std::vector<pg_result*> pipeline(const std::vector<Statement>& statements, bool thenCommit = false);
  void ensureConnected();
  // Sets the session limits (after each connect).
  void applyLimits();

  PostgresLimits limits_;
  pg_conn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // SQL text -> name
  // begin() was called and its BEGIN not sent yet: it goes with the next
  // statement, in the same round trip.
  bool beginOwed_ = false;
};

}  // namespace server
