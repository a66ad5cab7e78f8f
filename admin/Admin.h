#pragma once
// Admin: the commands of brv-admin, on the database of brv-server (the same
// URLs: --db sqlite:PATH or a PostgreSQL URL, else BRV_DB).
//
//   init                                    create or migrate the schema (no demo data)
//   operator add CODE --name NAME [--password-file FILE]
//   operator passwd CODE [--password-file FILE]
//   operator disable CODE | operator enable CODE
//   operator list [--csv]
//   grant CODE BRANCH... | revoke CODE BRANCH... | rights CODE
//   import KIND FILE [--numbers plain|pt-BR]
//   export budget --year Y --version V [--expense E] [--branch B...] [--numbers ...] [--output FILE]
//   export actuals [--year Y] [--numbers ...] [--output FILE]   (audited)
//   backup FILE                             SQLite only (online backup while the server runs, mode 0600)
//   restore FILE                            SQLite only, the server stopped (see SqliteFiles.h)
//   audit [--year Y] [--version V] [--branch B] [--expense E] [--product P] [--operator O]
//         [--from DATE] [--to DATE] [--csv]
//   audit --prune-before DATE [--keep-days N]
//         DATE must lie N days (default 365, at least 1) or more before today
//         (UTC), so the newest records are never removed; the prune leaves
//         its own record (who, up to which date, how many) in the same
//         transaction.
//   check [--repair]                        each item's stored totals against the sums of its
//                                           rows; exit status 1 when any month differs;
//                                           --repair mends them (one transaction, one audit
//                                           record; AdminCheck.cpp)
//
// A SQLite file brv-admin creates (the --db file, a restore onto no file)
// is made 0600 for the user running it; as root only with --owner USER,
// since a file of root's in the service's folder is one the server cannot
// write (SqliteFiles.h).
//
// A password comes from --password-file (its first line; "-" for standard
// input, as for `sudo -u brv` with no file the service's user may read) or,
// on a terminal, is typed twice without echo; never from the command line
// or the environment. The audit names the administrator (Io::who).
// Exit status: 0 done, 1 refused or failed, 2 wrong command line.

#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace admin {

struct Io {
  std::ostream& out;
  std::ostream& err;
  // Asks for a secret on the terminal without echo; nullopt when there is
  // no terminal.
  std::function<std::optional<std::string>(const std::string& prompt)> readSecret;
  // The environment (BRV_DB).
  std::function<std::optional<std::string>(const char* name)> env;
  // Whether a progress bar may be drawn on `err` (it is a terminal).
  bool progressBar = false;
  // The name that stands for this user in audit records.
  std::string who = "admin";
  // Today's date (UTC), from which the audit's kept days count back; empty:
  // the system clock's.
  std::function<std::chrono::sys_days()> today;
  // Standard input, for --password-file - (null: none).
  std::istream* in = nullptr;
};

// The days of audit records a prune keeps when --keep-days is not given.
inline constexpr int kAuditKeepDays = 365;

int run(const std::vector<std::string>& args, Io& io);

}  // namespace admin
