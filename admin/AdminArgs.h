#pragma once
// The command line of brv-admin's commands, shared by the files that make
// them up (Admin.cpp, AdminAudit.cpp, AdminCheck.cpp); not for use outside brv-admin.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "server/Database.h"

namespace admin::command_line {

// A wrong command line: exit status 2 with the command's usage.
struct UsageError : std::runtime_error {
  UsageError(const std::string& what, std::string command) : std::runtime_error(what), command(std::move(command)) {}
  std::string command;
};
// Refused or failed: exit status 1.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command's arguments: positional ones in order, options by name.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;
  std::set<std::string> flags;

  bool has(const std::string& o) const { return options.count(o) > 0; }
  std::string one(const std::string& o, const std::string& command) const {
    auto it = options.find(o);
    if (it == options.end()) return "";
    if (it->second.size() != 1) throw UsageError(o + " takes one value", command);
    return it->second[0];
  }
};

// `valued` options take values: one, or (for `many`) all that follow up to
// the next option.
Args parseArgs(const std::vector<std::string>& a, std::size_t from, const std::string& command,
               const std::set<std::string>& valued, const std::set<std::string>& flags,
               const std::set<std::string>& many = {});
void expectPositional(const Args& a, std::size_t n, const std::string& command, const char* what);
// The audit record of an administrator's change.
void auditAdmin(server::Database& db, const Io& io, const std::string& method, const std::string& detail);

// audit [filters] [--csv] | audit --prune-before DATE [--keep-days N]
int cmdAudit(server::Database& db, const std::vector<std::string>& raw, Io& io);
// check [--repair]: every item's stored totals against the sums of its rows.
int cmdCheck(server::Database& db, const std::vector<std::string>& raw, Io& io);

}  // namespace admin::command_line
