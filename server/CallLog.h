#pragma once
// CallLog: one line per call on the server's log (stderr by default):
//   call method=GetProdDesp operator=0042 ms=1.84 status=0
// Never arguments: they may hold passwords or business data. Texts that come
// from the client (method, operator) are cut short and stripped of control
// characters, so that a client cannot forge log lines.

#include <cstdio>
#include <mutex>
#include <string>

namespace server {

class CallLog {
 public:
  explicit CallLog(std::FILE* out = stderr) : out_(out) {}

  void call(const std::string& method, const std::string& operatorCode, double milliseconds,
            const std::string& status);
  // A free-form event of the server itself (start, stop, internal errors).
  void event(const std::string& text);

  // Control characters (and blanks, unless kept) become '_'; long texts are cut.
  static std::string sanitise(const std::string& text, std::size_t max = 40, bool keepBlanks = false);

 private:
  std::FILE* out_;
  std::mutex mutex_;
};

}  // namespace server
