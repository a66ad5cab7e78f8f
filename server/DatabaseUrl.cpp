#include "server/DatabaseUrl.h"

#include <stdexcept>

#include "server/PostgresDatabase.h"
#include "server/SqliteDatabase.h"

namespace server {

DatabaseUrl DatabaseUrl::parse(const std::string& text) {
  DatabaseUrl url;
  if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
    url.dialect = Dialect::Postgres;
    url.target = text;
  } else if (text.rfind("sqlite:", 0) == 0) {
    url.target = text.substr(7);
  } else if (text.find("://") == std::string::npos) {
    url.target = text;
  } else {
    throw std::invalid_argument("unknown database kind: use sqlite:PATH or postgresql://...");
  }
  if (url.target.empty()) throw std::invalid_argument("empty database setting");
  return url;
}

ConnectionFactory DatabaseUrl::factory() const {
  if (dialect == Dialect::Postgres) {
    std::string uri = target;
    return [uri]() -> std::unique_ptr<Database> { return std::make_unique<PostgresDatabase>(uri); };
  }
  std::string path = target;
  return [path]() -> std::unique_ptr<Database> { return std::make_unique<SqliteDatabase>(path); };
}

std::string DatabaseUrl::display() const {
  if (dialect == Dialect::Sqlite) return "sqlite:" + target;
  // postgresql://user:secret@host/db -> postgresql://user:***@host/db
  std::string s = target;
  auto scheme = s.find("://");
  auto at = s.find('@', scheme + 3);
  if (at != std::string::npos) {
    auto colon = s.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
  }
  auto q = s.find("password=");
  if (q != std::string::npos) {
    auto end = s.find('&', q);
    s.replace(q + 9, (end == std::string::npos ? s.size() : end) - q - 9, "***");
  }
  return s;
}

}  // namespace server
