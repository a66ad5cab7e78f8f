#pragma once
// CallLog: the server's log (stderr by default). One line per call:
//   call method=GetProdDesp operator=0042 ms=1.84 status=0
// and, with the time (UTC), the client's address and the operator, one line
// per error and per refused login:
//   2026-03-02T14:05:09.117Z error address=10.0.0.31 operator=0042 method=setReplica: ...
//   2026-03-02T14:05:11.530Z login-refused address=10.0.0.31 operator=0042 reason=password
// `quiet` drops the per-call lines only; errors, refused logins and the
// server's own events are always written.
// Never arguments or passwords: they may hold secrets or business data.
// Texts that come from the client (method, operator, addresses) are cut
// short and stripped of control characters, so that a client cannot forge
// log lines.

#include <cstdio>
#include <mutex>
#include <string>

namespace server {

class CallLog {
 public:
  explicit CallLog(std::FILE* out = stderr, bool quiet = false) : out_(out), quiet_(quiet) {}

  void call(const std::string& method, const std::string& operatorCode, double milliseconds,
            const std::string& status);
  // A free-form event of the server itself (start, stop, internal errors).
  void event(const std::string& text);
  // An error met while serving a client at `address` ("" for none), logged in
  // as `operatorCode` ("" before a login). `what` is the server's own text;
  // parts of it that come from the client must be sanitised by the caller.
  void error(const std::string& address, const std::string& operatorCode, const std::string& what);
  // A login refused: `reason` is "password" (wrong operator or password) or
  // "held-back" (refused without a check: the back-off, or the checks'
  // queue full); `note` (may be empty) is added as it is.
  void loginRefused(const std::string& address, const std::string& operatorCode, const char* reason,
                    const std::string& note = "");

  // Control characters (and blanks, unless kept) become '_'; long texts are cut.
  static std::string sanitise(const std::string& text, std::size_t max = 40, bool keepBlanks = false);
  // Now, UTC, to the millisecond: "2026-03-02T14:05:09.117Z".
  static std::string timestamp();

 private:
  void write(const std::string& line);

  std::FILE* out_;
  bool quiet_;
  std::mutex mutex_;
};

}  // namespace server
