#pragma once
// Test support for brv-admin: its commands run in-process on a test
// database, with their output and exit status.

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/Admin.h"
#include "tests/server/ServerTestSupport.h"

namespace admintest {

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string dataFile(const std::string& name) { return std::string(BRV_ADMIN_TEST_DATA) + "/" + name; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs `brv-admin --db URL args...`; `secrets` answer the terminal's
// password prompts in turn (none: no terminal); `today` stands for the
// date of the clock (empty: the system clock's).
inline Outcome runAdmin(const std::string& url, std::vector<std::string> args, std::vector<std::string> secrets = {},
                        std::function<std::chrono::sys_days()> today = {}) {
  std::ostringstream out, err;
  std::size_t next = 0;
  admin::Io io{out,
               err,
               [&](const std::string&) -> std::optional<std::string> {
                 if (secrets.empty()) return std::nullopt;
                 return next < secrets.size() ? std::optional<std::string>(secrets[next++]) : std::nullopt;
               },
               [](const char*) -> std::optional<std::string> { return std::nullopt; },
               false,
               "admin:test",
               std::move(today)};
  args.insert(args.begin(), {"--db", url});
  Outcome o;
  o.status = admin::run(args, io);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// `brv-admin check` on the database: "" when every budget item's stored
// totals are the sums of its rows, else what it reported.
inline std::string totalsFaults(const std::string& url) {
  Outcome o = runAdmin(url, {"check"});
  return o.status == 0 && o.err.empty() ? "" : "status " + std::to_string(o.status) + ":\n" + o.out + o.err;
}

// The kinds of the test set, in the order their references need.
inline const std::vector<std::string>& setKinds() {
  static const std::vector<std::string> k = {"branches", "expenses", "products", "product-expenses",
                                             "versions", "items",    "rows"};
  return k;
}

}  // namespace admintest
