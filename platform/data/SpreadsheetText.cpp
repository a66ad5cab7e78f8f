#include "platform/data/SpreadsheetText.h"

namespace platform::data {

namespace {

constexpr char kMark = '\'';

// The first characters a spreadsheet reads as the start of a formula, and
// the mark itself.
bool NeedsMark(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == kMark;
}

}  // namespace

std::string GuardSpreadsheetText(std::string_view text) {
  std::string out;
  if (!text.empty() && NeedsMark(text.front())) {
    out.reserve(text.size() + 1);
    out += kMark;
  }
  out += text;
  return out;
}

std::string UnguardSpreadsheetText(std::string_view cell) {
  if (cell.size() >= 2 && cell[0] == kMark && NeedsMark(cell[1])) cell.remove_prefix(1);
  return std::string(cell);
}

}  // namespace platform::data
