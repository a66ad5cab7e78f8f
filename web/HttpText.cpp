/*
 * Picks single values out of a request's raw header or target text, and judges page file names, by
 * plain string scans that keep nothing between calls. Values come back just as they stand in the
 * text, with no unquoting or percent-decoding.
 */
#include "web/HttpText.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace web {

std::optional<std::string> CookieValue(std::string_view header, const std::string& name) {
  std::string h(header);
  std::size_t pos = 0;
  while (pos < h.size()) {
    std::size_t end = h.find(';', pos);
    if (end == std::string::npos) end = h.size();
    std::string part = h.substr(pos, end - pos);
    const auto first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    // Matching from the start of the part, up to and with the "=", keeps longer names out: for
    // "id", the header "sid=1; id=2" skips the first part and gives "2".
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

std::string QueryValue(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return "";
  std::istringstream in(target.substr(q + 1));
  for (std::string part; std::getline(in, part, '&');)
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  return "";
}

// Without a '?', find gives npos and substr takes the whole target.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

bool SafeName(const std::string& name) {
  // The ban on a leading dot also rules out "..", and '/' fails the loop below, so an accepted
  // name has no folder part.
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

std::string ContentType(const std::string& name) {
  auto ends = [&](const char* e) { return name.size() >= std::strlen(e) && name.ends_with(e); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace web
