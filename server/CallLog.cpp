/*
 * Builds each log line as a complete string, then passes it to write(), which holds the mutex only
 * for the output. The logging methods return early without a stream, so write() relies on a
 * non-null out_. Text passed through sanitise() cannot break a line in two.
 */
#include "server/CallLog.h"

#include <chrono>
#include <ctime>

namespace server {

std::string CallLog::sanitise(const std::string& text, std::size_t max, bool keepBlanks) {
  std::string s;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20 and turn into '_'.
  for (unsigned char c : text) {
    // Tested before appending: with max 40, a text of 40 bytes passes whole, and one of 41 gives
    // its first 40 plus "...".
    if (s.size() >= max) {
      s += "...";
      break;
    }
    s += (c < 0x20 || c == 0x7f || (c == ' ' && !keepBlanks)) ? '_' : static_cast<char>(c);
  }
  // The "-" keeps a field such as "operator=" from standing without a value.
  return s.empty() ? "-" : s;
}

std::string CallLog::timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return out;
}

void CallLog::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void CallLog::call(const std::string& method, const std::string& operatorCode, double milliseconds,
                   const std::string& status) {
  if (!out_ || quiet_) return;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.2f", milliseconds);
  write("call method=" + sanitise(method) + " operator=" + sanitise(operatorCode) + " ms=" + ms +
        " status=" + status + "\n");
}

void CallLog::event(const std::string& text) {
  if (!out_) return;
  write(text + "\n");
}

void CallLog::error(const std::string& address, const std::string& operatorCode, const std::string& what) {
  if (!out_) return;
  write(timestamp() + " error address=" + sanitise(address, 64) + " operator=" + sanitise(operatorCode) + " " +
        sanitise(what, 600, true) + "\n");
}

void CallLog::loginRefused(const std::string& address, const std::string& operatorCode, const char* reason,
                           const std::string& note) {
  if (!out_) return;
  // An empty note is tested here because sanitise() would turn it into "-".
  write(timestamp() + " login-refused address=" + sanitise(address, 64) + " operator=" + sanitise(operatorCode) +
        " reason=" + reason + (note.empty() ? "" : " " + sanitise(note, 200, true)) + "\n");
}

}  // namespace server
