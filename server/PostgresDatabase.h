#pragma once
// PostgresDatabase: a libpq connection. Statements are prepared once per SQL
// text (the `?` placeholders become $1, $2, ...); values travel as text
// parameters and come back converted by column type. A connection that broke
// is reset at the next statement.

#include <string>
#include <unordered_map>

#include "server/Database.h"

struct pg_conn;
struct pg_result;

namespace server {

class PostgresDatabase : public Database {
 public:
  // `url` is a libpq connection URI (postgresql://...). Throws DatabaseError.
  explicit PostgresDatabase(const std::string& url);
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  ResultSet query(std::string_view sql, const SqlParams& params = {}) override;
  std::int64_t execute(std::string_view sql, const SqlParams& params = {}) override;
  void executeScript(std::string_view sql) override;
  void begin() override;
  void commit() override;
  void rollback() noexcept override;

  // "?" placeholders to "$1".."$n", leaving quoted text alone.
  static std::string numberPlaceholders(std::string_view sql);

 private:
  pg_result* run(std::string_view sql, const SqlParams& params);
  void ensureConnected();

  pg_conn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // SQL text -> name
};

}  // namespace server
