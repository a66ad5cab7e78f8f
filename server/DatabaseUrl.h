#pragma once
// DatabaseUrl: the database setting of the server, "sqlite:PATH" (a bare path
// means SQLite too) or "postgresql://..." / "postgres://...", and the
// connections it opens.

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
};

}  // namespace server
