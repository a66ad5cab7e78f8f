/*
 * Splits each line at its first bar on every lookup, so edits to Lines count at once: "A|b|c"
 * gives "b|c" for key "A".
 */
#include "services/TMessages.h"

namespace services {

std::string TMessages::Msg(const std::string& key) const {
  for (const std::string& line : Lines) {
    std::size_t bar = line.find('|');
    std::size_t keyLength = bar == std::string::npos ? line.size() : bar;
    if (line.compare(0, keyLength, key) == 0 && keyLength == key.size())
      return bar == std::string::npos ? std::string() : line.substr(bar + 1);
  }
  return {};
}

}  // namespace services
