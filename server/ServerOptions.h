#pragma once
// ServerOptions: the settings of brv-server, from its command line with the
// environment as fallback (BRV_DB, BRV_LISTEN, BRV_TLS_CERT, BRV_TLS_KEY,
// BRV_TRUSTED_GATEWAY).
//
//   brv-server --db sqlite:PATH | postgresql://...  --listen HOST:PORT
//              [--tls-cert FILE --tls-key FILE] [--demo] [--demo-password-file FILE]
//              [--threads N] [--idle-timeout SECONDS] [--max-line BYTES] [--quiet]
//              [--max-connections N] [--max-connections-per-address N]
//              [--max-queued-lines N] [--login-timeout SECONDS] [--line-timeout SECONDS]
//              [--memory-budget MIB] [--write-wait SECONDS] [--writers N]
//              [--trusted-gateway ADDRESS[,ADDRESS...]]...

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/DatabaseUrl.h"
#include "server/RpcServer.h"

namespace server {

// Threads (each with its connection) that run the writing calls. SQLite
// admits one writer at a time: a second thread only gets the next call ready.
// PostgreSQL runs writers of different rows at once, and the commits of
// several connections share the flush of its log; savers of one item queue
// on it, and each more of them makes the others' locks on the item dearer,
// so a few writers keep one busy item at its best rate.
constexpr std::size_t kSqliteWriters = 2, kPostgresWriters = 4;
constexpr std::size_t defaultWriterThreads(Dialect d) {
  return d == Dialect::Postgres ? kPostgresWriters : kSqliteWriters;
}

struct ServerOptions {
  DatabaseUrl db;
  ListenOptions listen;
  bool demo = false;
  std::string demoPasswordFile;                             // empty: beside the SQLite file, or ./operator-password
  bool quiet = false;                                       // no per-call log lines (errors and refused logins stay)
  std::size_t memoryBudget = kDefaultMemoryBudget;          // bytes of requests held at once
  std::chrono::milliseconds writeWait = kDefaultWriteWait;  // a writer's wait for the lock
  std::size_t writers = 0;  // threads (and connections) of the writing calls; 0: the engine's default
  // Canonical IP addresses of the gateways whose logins may name their
  // user's address (ClientAddress.h); empty: none.
  std::vector<std::string> trustedGateways;
  bool help = false;

  // Throws std::invalid_argument with a message for the user.
  static ServerOptions parse(const std::vector<std::string>& args,
                             const std::function<std::optional<std::string>(const char*)>& env);
  static const char* usage();
  // Where the demo password goes when no file is named.
  std::string passwordFile() const;
  // The writers' threads: `writers`, or the default of the engine.
  std::size_t writerThreads() const { return writers ? writers : defaultWriterThreads(db.dialect); }
};

}  // namespace server
