#pragma once
// Database: one connection to the storage (SQLite or PostgreSQL). Everything
// the server does to its data goes through this interface, so that a test can
// put a failing connection in its place.
//
// SQL is written once for both engines: positional parameters are `?`, in
// order; the PostgreSQL connection renumbers them. No statement text is ever
// built from outside input: values travel only as parameters.
//
// A connection is used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Variant.h"

namespace server {

enum class Dialect { Sqlite, Postgres };

struct ResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<platform::data::Variant>> rows;
  bool empty() const { return rows.empty(); }
};

using SqlParams = std::vector<platform::data::Variant>;

// One row of a result as the statement holds it, read in place: a view is
// valid only inside the callback that receives it, and its texts only until
// the next call on it.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual int columns() const = 0;
  virtual bool isNull(int column) const = 0;
  // The cell as a number (0 for Null or a text that is none).
  virtual double real(int column) const = 0;
  // The cell as text ("" for Null).
  virtual std::string_view text(int column) const = 0;
};

// A ResultSet row seen as a RowView (the plain form of queryRows).
class VariantRowView : public RowView {
 public:
  explicit VariantRowView(const std::vector<platform::data::Variant>& row) : row_(row) {}
  int columns() const override { return static_cast<int>(row_.size()); }
  bool isNull(int c) const override { return row_[static_cast<std::size_t>(c)].isNull(); }
  double real(int c) const override {
    const auto& v = row_[static_cast<std::size_t>(c)];
    return v.isNull() ? 0.0 : v.toFloat();
  }
  std::string_view text(int c) const override {
    const auto& v = row_[static_cast<std::size_t>(c)];
    if (const std::string* s = v.stringIf()) return *s;
    scratch_ = v.isNull() ? std::string() : v.toString();
    return scratch_;
  }

 private:
  const std::vector<platform::data::Variant>& row_;
  mutable std::string scratch_;
};

using EachRow = std::function<void(const RowView&)>;

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // The file the connection is to; empty where there is none (a server,
  // memory).
  virtual std::string fileName() const { return {}; }

  // Runs one statement and returns its rows (none for a statement without
  // result). Cells come back as Null, Integer, Float or String.
  // Throws DatabaseError.
  virtual ResultSet query(std::string_view sql, const SqlParams& params = {}) = 0;
  // The same statement, each row handed to `each` as it is read, with no
  // copy of the result in between (large replies are written this way).
  // `each` may throw; the statement is then left as after query().
  virtual void queryRows(std::string_view sql, const SqlParams& params, const EachRow& each) {
    const ResultSet rs = query(sql, params);
    for (const auto& row : rs.rows) each(VariantRowView(row));
  }
  // Several statements run in order, as query() runs each, their results
  // in the same order. PostgreSQL sends them together and then reads their
  // replies (one round trip); SQLite runs them one by one. The first that
  // fails throws, and the ones after it do not run (in a transaction, that
  // transaction is then failed).
  struct Statement {
    std::string_view sql;
    SqlParams params;
  };
  virtual std::vector<ResultSet> batch(const std::vector<Statement>& statements) {
    std::vector<ResultSet> out;
    out.reserve(statements.size());
    for (const auto& s : statements) out.push_back(query(s.sql, s.params));
    return out;
  }
  // The statements as batch() runs them, then the commit of the transaction
  // begun by begin(); PostgreSQL sends the commit with them, in the same
  // round trip, and runs it only if every statement succeeded. When it
  // returns, the transaction is committed (commit() then has nothing left
  // to do); when it throws, nothing of the transaction is kept once
  // rollback() ends it.
  virtual std::vector<ResultSet> batchAndCommit(const std::vector<Statement>& statements) {
    std::vector<ResultSet> out = batch(statements);
    commit();
    return out;
  }
  // Reads the statements at once, each on a connection and a thread of its
  // own, all of them in one snapshot of the committed data: each[i] gets
  // the rows of parts[i], in order, on the thread that reads them (each[0]
  // on the calling one). Returns false, having read nothing, where the
  // engine or the moment does not allow it (another engine, a transaction
  // open here, a writer at work); the caller then reads on its own. A
  // failure of one stops the others at their next row and is rethrown once
  // all have stopped.
  bool queryRowsAtOnce(const std::vector<Statement>& parts, const std::vector<EachRow>& each) {
    return queryRowsAtOnce(parts, each, PartsProgress{});
  }
  // What the caller learns while the parts are read: `ended(i, failed)` on
  // part i's thread once it has read its last row or failed; `afterFirst()`
  // on the calling thread once the first part is read whole, while the
  // others read on (a throw stops them and is rethrown).
  struct PartsProgress {
    std::function<void(std::size_t part, bool failed)> ended;
    std::function<void()> afterFirst;
  };
  virtual bool queryRowsAtOnce(const std::vector<Statement>& /*parts*/, const std::vector<EachRow>& /*each*/,
                               const PartsProgress& /*progress*/) {
    return false;
  }
  // Runs one statement; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const SqlParams& params = {}) = 0;
  // Runs several statements separated by ';', without parameters (schema).
  virtual void executeScript(std::string_view sql) = 0;

  // A writing transaction: on SQLite it takes the write lock at once, so
  // that two writers never deadlock on an upgrade.
  virtual void begin() = 0;
  // Nothing when no transaction is open (batchAndCommit ended it).
  virtual void commit() = 0;
  // Never throws; a connection in a failed state is left for the next begin.
  virtual void rollback() noexcept = 0;

  // Until when a statement may wait for a lock that another connection
  // holds (SQLite's write lock); past it the statement fails at once with a
  // busy DatabaseError. nullopt: the connection's own wait per statement.
  // PostgreSQL bounds its lock waits by the session's lock_timeout instead.
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  virtual void setLockDeadline(Deadline) {}

  // Until set back to 0, the connection may keep up to `bytes` of the
  // database in memory (SQLite's page cache; PostgreSQL's is the server's):
  // for a write of many rows, whose pages would otherwise be written out and
  // read back within the transaction. Memory is taken only as pages are used.
  // Never throws.
  virtual void setBulkCache(std::size_t /*bytes*/) noexcept {}

  // " FOR UPDATE" where the engine locks rows read in a transaction, "" on
  // SQLite (whose writing transaction already excludes other writers).
  const char* forUpdate() const { return dialect() == Dialect::Postgres ? " FOR UPDATE" : ""; }
};

// A bulk cache for the life of a scope (see Database::setBulkCache).
class BulkCacheScope {
 public:
  BulkCacheScope(Database& db, std::size_t bytes) : db_(db) { db_.setBulkCache(bytes); }
  ~BulkCacheScope() { db_.setBulkCache(0); }
  BulkCacheScope(const BulkCacheScope&) = delete;
  BulkCacheScope& operator=(const BulkCacheScope&) = delete;

 private:
  Database& db_;
};

}  // namespace server
