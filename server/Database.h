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

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;

  // Runs one statement and returns its rows (none for a statement without
  // result). Cells come back as Null, Integer, Float or String.
  // Throws DatabaseError.
  virtual ResultSet query(std::string_view sql, const SqlParams& params = {}) = 0;
  // Runs one statement; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const SqlParams& params = {}) = 0;
  // Runs several statements separated by ';', without parameters (schema).
  virtual void executeScript(std::string_view sql) = 0;

  // A writing transaction: on SQLite it takes the write lock at once, so
  // that two writers never deadlock on an upgrade.
  virtual void begin() = 0;
  virtual void commit() = 0;
  // Never throws; a connection in a failed state is left for the next begin.
  virtual void rollback() noexcept = 0;

  // Until when a statement may wait for a lock that another connection
  // holds (SQLite's write lock); past it the statement fails at once with a
  // busy DatabaseError. nullopt: the connection's own wait per statement.
  // PostgreSQL bounds its lock waits by the session's lock_timeout instead.
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  virtual void setLockDeadline(Deadline) {}

  // " FOR UPDATE" where the engine locks rows read in a transaction, "" on
  // SQLite (whose writing transaction already excludes other writers).
  const char* forUpdate() const { return dialect() == Dialect::Postgres ? " FOR UPDATE" : ""; }
};

}  // namespace server
