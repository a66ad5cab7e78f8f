#pragma once
// DatabaseUrl: the database setting of the server, "sqlite:PATH" (a bare path
// means SQLite too) or "postgresql://..." / "postgres://...", and the
// connections it opens.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/Database.h"

namespace server {

using ConnectionFactory = std::function<std::unique_ptr<Database>()>;

struct DatabaseUrl {
  Dialect dialect = Dialect::Sqlite;
  std::string target;  // the file path, or the whole PostgreSQL URI

  // Throws std::invalid_argument on an empty or unknown setting.
  static DatabaseUrl parse(const std::string& text);
  // Opens a new connection each time it is called.
  ConnectionFactory factory() const;
  // Safe to print: a PostgreSQL password in the URI is masked.
  std::string display() const;
  // The threads (each with its connection) that run the writing calls.
  // SQLite lets one writer in at a time: two keep the next one's reads
  // ready. PostgreSQL locks rows, so that writers of different rows, and of
  // one item up to its totals, run side by side.
  std::size_t writerThreads() const { return dialect == Dialect::Postgres ? 8 : 2; }
};

}  // namespace server
