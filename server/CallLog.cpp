/*
 * Builds log lines and writes them to one stream under a mutex, so that concurrent calls do not
 * mix; a null stream turns logging off.
 */
#include "server/CallLog.h"

namespace server {

std::string CallLog::sanitise(const std::string& text, std::size_t max, bool keepBlanks) {
  std::string s;
  for (unsigned char c : text) {
    // Checked before each byte: at max 40, 40 bytes stay whole and 41 become 40 plus "...".
    if (s.size() >= max) {
      s += "...";
      break;
    }
    s += (c < 0x20 || c == 0x7f || (c == ' ' && !keepBlanks)) ? '_' : static_cast<char>(c);
  }
  return s.empty() ? "-" : s;
}

void CallLog::call(const std::string& method, const std::string& operatorCode, double milliseconds,
                   const std::string& status) {
  if (!out_) return;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.2f", milliseconds);
  const std::string line = "call method=" + sanitise(method) + " operator=" + sanitise(operatorCode) +
                           " ms=" + ms + " status=" + status + "\n";
  // The line is already built, so the lock covers only the write and flush.
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void CallLog::event(const std::string& text) {
  if (!out_) return;
  std::lock_guard lock(mutex_);
  std::fputs((text + "\n").c_str(), out_);
  std::fflush(out_);
}

}  // namespace server
