/*
 * Parses a mask spec once into a list of items, one for each position of the edit text, and
 * answers the other calls from that list. FormatForDisplay goes from stored value to edit text and
 * ValueFromEditText goes back, both relying on the same literal and blank settings. Case is
 * applied only in AcceptChar, as a character is typed; the two conversions leave it alone.
 */
#include "platform/data/EditMask.h"

#include <cctype>

namespace platform::data {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Splits at the ';' that are not escaped by '\'.
std::vector<std::string> splitFields(const std::string& spec) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < spec.size(); ++i) {
    char c = spec[i];
    if (c == '\\' && i + 1 < spec.size()) {
      // The backslash stays in the part, because the constructor's mask loop needs it to see that
      // the next character is a literal.
      parts.back() += c;
      parts.back() += spec[++i];
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

EditMask::EditMask(const std::string& spec) : spec_(spec) {
  auto parts = splitFields(spec);
  std::string mask = parts[0];
  // Only an exact "0" turns literals off; an empty second part keeps them in the value.
  if (parts.size() >= 2) saveLiterals_ = parts[1] != "0";
  if (parts.size() >= 3 && !parts[2].empty()) blank_ = parts[2][0];
  int caseMode = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    Item it;
    switch (c) {
      case '>': caseMode = 1; continue;
      case '<':
        if (i + 1 < mask.size() && mask[i + 1] == '>') {
          caseMode = 0;
          ++i;
        } else {
          caseMode = -1;
        }
        continue;
      case '!': continue;  // leading-blank trimming: not used here
      case '\\':
        if (i + 1 >= mask.size()) continue;
        it.literal = mask[++i];
        break;
      case '0':
        it.slot = Slot::Digit;
        it.required = true;
        break;
      case '9':
      case '#': it.slot = Slot::Digit; break;
      case 'L':
        it.slot = Slot::Letter;
        it.required = true;
        break;
      case 'l': it.slot = Slot::Letter; break;
      case 'A':
        it.slot = Slot::AlphaNumeric;
        it.required = true;
        break;
      case 'a': it.slot = Slot::AlphaNumeric; break;
      case 'C':
        it.slot = Slot::AnyChar;
        it.required = true;
        break;
      case 'c': it.slot = Slot::AnyChar; break;
      default: it.literal = c; break;
    }
    // Case switches add no item and so take no position: ">a<>a" yields two items, the first upper
    // case and the second as typed.
    it.caseMode = caseMode;
    items_.push_back(it);
  }
}

bool EditMask::IsLiteral(int position) const {
  return position >= 0 && position < MaxChars() && items_[static_cast<std::size_t>(position)].slot == Slot::Literal;
}

int EditMask::NextInputPosition(int position) const {
  for (int i = position < 0 ? 0 : position; i < MaxChars(); ++i)
    if (!IsLiteral(i)) return i;
  return -1;
}

bool EditMask::Fits(const Item& it, char ch) const {
  switch (it.slot) {
    case Slot::Literal: return false;
    case Slot::Digit: return isDigit(ch);
    case Slot::Letter: return isLetter(ch);
    case Slot::AlphaNumeric: return isDigit(ch) || isLetter(ch);
    case Slot::AnyChar: return ch != '\0';
  }
  return false;
}

std::optional<char> EditMask::AcceptChar(const std::string& /*currentText*/, int position, char ch) const {
  if (position < 0 || position >= MaxChars()) return std::nullopt;
  const Item& it = items_[static_cast<std::size_t>(position)];
  if (!Fits(it, ch)) return std::nullopt;
  if (it.caseMode > 0) return static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (it.caseMode < 0) return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ch;
}

std::string EditMask::FormatForDisplay(const std::string& raw) const {
  if (Empty() || raw.empty()) return raw;
  std::string out;
  out.reserve(items_.size());
  std::size_t j = 0;
  for (const Item& it : items_) {
    if (it.slot == Slot::Literal) {
      out += it.literal;
      // A stored literal is skipped only when it matches, so with "9.99;1;_" both "1.01" and "101"
      // display as "1.01".
      if (saveLiterals_ && j < raw.size() && raw[j] == it.literal) ++j;
    } else if (j < raw.size()) {
      out += raw[j++];
    } else {
      out += blank_;
    }
  }
  return out;
}

std::string EditMask::ValueFromEditText(const std::string& text) const {
  if (Empty()) return text;
  std::string out;
  std::size_t keep = 0;  // length of out up to its last typed character
  for (std::size_t i = 0; i < items_.size() && i < text.size(); ++i) {
    const Item& it = items_[i];
    if (it.slot == Slot::Literal) {
      if (saveLiterals_) out += it.literal;
      continue;
    }
    char c = text[i];
    if (c == blank_ || c == ' ') {
      // An inner gap is stored as a space so that later characters keep their positions. Cutting
      // to keep at the end drops trailing gaps and the literals among them: with "9.99.999;1;_"
      // the text "1.0_.___" stores "1.0", and an untouched mask stores an empty string.
      out += ' ';
    } else {
      out += c;
      keep = out.size();
    }
  }
  out.resize(keep);
  return out;
}

bool EditMask::IsComplete(const std::string& text) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.slot == Slot::Literal) continue;
    // Text shorter than the mask counts as blank from its end on, so it fails only if a required
    // position remains there.
    char c = i < text.size() ? text[i] : blank_;
    bool filled = c != blank_ && Fits(it, c);
    if (it.required && !filled) return false;
    // An optional position may be blank or a space, but a character of the wrong kind still makes
    // the text incomplete.
    if (!it.required && c != blank_ && c != ' ' && !Fits(it, c)) return false;
  }
  return true;
}

}  // namespace platform::data
