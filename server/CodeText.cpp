/*
 * Stateless helpers that trim, test and normalise short codes; normaliseBranch builds on trim and
 * allDigits.
 */
#include "server/CodeText.h"

#include <algorithm>
#include <cctype>

namespace server::code_text {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool hasControl(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string normaliseBranch(const std::string& code) {
  std::string s = trim(code);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "12" becomes "0012"; "A1" and "12345" stay as they are, and so does an empty code, which
  // allDigits rejects.
  if (allDigits(s) && s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}

}  // namespace server::code_text
