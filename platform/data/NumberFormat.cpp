/*
 * Turns doubles into display text and typed text back into doubles, under the separators of a
 * NumberLocale. Formatting picks a section of the format string, reads its placeholders, has the
 * value rounded as decimal digits rather than by binary arithmetic, then lays signs, grouping and
 * literals around those digits. Parsing goes the other way: it strips blanks, sign and thousand
 * separators, rebuilds a plain text with '.' and converts that strictly. The functions share no
 * state, and a text that cannot be parsed ends in a DataError.
 */
#include "platform/data/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/data/DataError.h"

namespace platform::data {

namespace {

// |value| rounded half away from zero to `decimals` places, on its 15
// significant digits: the integer digits (no leading zeros, "" for zero)
// and exactly `decimals` fraction digits.
struct Digits {
  std::string integer;
  std::string fraction;
};

// Expects a finite value and decimals >= 0; the formatters handle NaN and the infinities before
// calling. The sign is dropped here, so callers add it. Working on printed digits makes 1234.565 a
// true half: d is "123456500000000", point 4, keep 6, the digit at 6 is '5', and the result is
// "1234" and "57".
Digits roundedDigits(double value, int decimals) {
  Digits out;
  value = std::fabs(value);
  if (value == 0.0) {
    out.fraction.assign(static_cast<std::size_t>(decimals), '0');
    return out;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde[+-]XX
  std::string d;
  d += buf[0];
  d.append(buf + 2, 14);
  int exp = std::atoi(buf + 17);  // value = d[0].d[1..] x 10^exp
  // Position of the decimal point within d: after (exp + 1) digits.
  int point = exp + 1;
  int keep = point + decimals;  // digits of d that survive
  // The first significant digit lies at least two places past the last decimal wanted, so the
  // value rounds to zero: 0.0004 to 2 decimals has point -3 and keep -1. A keep of exactly 0 must
  // go on, since the first digit may still round up: 0.006 becomes 0.01.
  if (keep < 0) {
    out.fraction.assign(static_cast<std::size_t>(decimals), '0');
    return out;
  }
  if (keep < static_cast<int>(d.size())) {
    bool up = d[static_cast<std::size_t>(keep)] >= '5';
    d.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && d[static_cast<std::size_t>(i)] == '9') d[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++d[static_cast<std::size_t>(i)];
      } else {
        // Every kept digit was a 9 (or none was kept), so the carry adds a digit in front and the
        // point moves with it: 9.995 to 2 decimals goes from "999" to "1000" with point 2, giving
        // "10" and "00".
        d.insert(d.begin(), '1');
        ++point;
      }
    }
  }
  // Lay the digits out around the point.
  std::string all;  // integer digits then fraction digits
  // A value below 1 needs zeros between the point and its first digit; 0.05 has point -1, so one
  // '0' goes before the 5.
  if (point <= 0) {
    all.assign(static_cast<std::size_t>(-point), '0');
    all += d;
    point = 0;
  } else {
    all = d;
  }
  // Places past the 15 digits are filled with zeros, which also covers large values: 1e20 has
  // point 21 and needs six more integer digits. The substr calls below rely on this length.
  if (static_cast<int>(all.size()) < point + decimals)
    all.append(static_cast<std::size_t>(point + decimals) - all.size(), '0');
  out.integer = all.substr(0, static_cast<std::size_t>(point));
  out.fraction = all.substr(static_cast<std::size_t>(point), static_cast<std::size_t>(decimals));
  std::size_t nz = out.integer.find_first_not_of('0');
  out.integer = nz == std::string::npos ? "" : out.integer.substr(nz);
  return out;
}

bool allZero(const Digits& d) { return d.integer.empty() && d.fraction.find_first_not_of('0') == std::string::npos; }

// Quotes stay in the sections because formatSection and DecimalsOf interpret them again; here they
// just keep a quoted ';' from splitting. The result has at least one entry, so callers may take
// the first unchecked.
std::vector<std::string> splitSections(const std::string& f) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : f) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

std::string groupThousands(const std::string& digits, char sep) {
  if (!sep || digits.size() <= 3) return digits;
  std::string out;
  std::size_t lead = digits.size() % 3;
  // A length that is a multiple of three starts with a full group, otherwise "123456" would begin
  // with a separator.
  if (lead == 0) lead = 3;
  out = digits.substr(0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    out += sep;
    out += digits.substr(i, 3);
  }
  return out;
}

// Whether a section writes the minus sign itself: the negative and zero
// sections of a format write only what they hold.
enum class MinusSign { Omit, WhenNegative };

std::string formatSection(const std::string& sec, double value, MinusSign sign, const NumberLocale& loc) {
  // Find the placeholders: digits '0' '#', the first '.', any ','.
  std::string prefix, suffix;
  int minInt = 0, minDec = 0, maxDec = 0;
  bool thousands = false, seenPlaceholder = false, seenPoint = false;
  char quote = 0;
  for (char c : sec) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        (seenPlaceholder ? suffix : prefix) += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c == '0' || c == '#') {
      if (!suffix.empty()) suffix.clear();  // literals between digits: dropped
      seenPlaceholder = true;
      if (seenPoint) {
        ++maxDec;
        // The last '0' after the point sets the minimum, so a '#' before it is shown too: "0.#0"
        // always gives two decimals, while "0.0#" gives one or two.
        if (c == '0') minDec = maxDec;
      } else if (c == '0') {
        ++minInt;
      }
      continue;
    }
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      seenPlaceholder = true;
      continue;
    }
    if (c == ',' && !seenPoint) {
      thousands = true;
      continue;
    }
    (seenPlaceholder ? suffix : prefix) += c;
  }
  if (!seenPlaceholder) return prefix;  // a section of literals only
  Digits d = roundedDigits(value, maxDec);
  std::string intPart = d.integer;
  if (static_cast<int>(intPart.size()) < minInt)
    intPart.insert(0, static_cast<std::size_t>(minInt) - intPart.size(), '0');
  std::string frac = d.fraction;
  while (static_cast<int>(frac.size()) > minDec && frac.back() == '0') frac.pop_back();
  std::string out = prefix;
  // The test uses the rounded digits, so -0.001 under "0.00" shows "0,00" without a minus. The
  // sign follows the prefix: "x0" with -5 gives "x-5".
  if (sign == MinusSign::WhenNegative && value < 0 && !allZero(d)) out += '-';
  out += thousands ? groupThousands(intPart, loc.thousandSeparator) : intPart;
  if (!frac.empty()) {
    out += loc.decimalSeparator;
    out += frac;
  }
  // With '#' alone, zero would leave no digits at all. A fraction by itself is kept as it is: 0.5
  // under "#.##" shows ",5".
  if (intPart.empty() && frac.empty()) out += '0';
  return out + suffix;
}

// Needs at least one separator to return true; "1234.567" fails on its first group and "12.34" on
// its second.
bool properGroups(const std::string& body, char sep) {
  // "1.234.567": first group 1-3 digits, every later group exactly 3.
  std::size_t start = 0;
  bool first = true;
  int groups = 0;
  while (true) {
    std::size_t end = body.find(sep, start);
    std::string g = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (g.empty() || g.find_first_not_of("0123456789") != std::string::npos) return false;
    if (first ? g.size() > 3 : g.size() != 3) return false;
    first = false;
    ++groups;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return groups > 1;
}

// True for an empty string too, so the parsers check separately that some digit was typed.
bool onlyDigits(const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

std::string FormatGeneral(double value, const NumberLocale& locale) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // 15 significant digits, trailing zeros dropped: 0.1 + 0.2 shows "0,3".
  int magnitude = value == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Integer and fraction digits together make 15: 1234.5 has magnitude 3, hence 11 decimals. From
  // 1e14 up there are none.
  int decimals = std::max(0, 14 - magnitude);
  if (decimals > 330) decimals = 330;
  Digits d = roundedDigits(value, decimals);
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  std::string out;
  if (value < 0 && !allZero(d)) out += '-';
  out += d.integer.empty() ? "0" : d.integer;
  if (!d.fraction.empty()) {
    out += locale.decimalSeparator;
    out += d.fraction;
  }
  return out;
}

std::string FormatFloat(const std::string& format, double value, const NumberLocale& locale) {
  if (format.empty() || !std::isfinite(value)) return FormatGeneral(value, locale);
  auto sections = splitSections(format);
  // The section is chosen by the value before rounding. An empty zero or negative section falls
  // through to the first one, which then writes the minus itself.
  if (value == 0.0 && sections.size() >= 3 && !sections[2].empty())
    return formatSection(sections[2], 0.0, MinusSign::Omit, locale);
  if (value < 0 && sections.size() >= 2 && !sections[1].empty())
    return formatSection(sections[1], value, MinusSign::Omit, locale);
  return formatSection(sections[0], value, MinusSign::WhenNegative, locale);
}

double ParseUserNumber(const std::string& text, const NumberLocale& locale) {
  auto bad = [&]() { return DataError("'" + text + "' não é um valor numérico válido"); };
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) throw bad();
  std::string s = text.substr(b, e - b + 1);
  std::string sign;
  if (s[0] == '-' || s[0] == '+') {
    // A '+' is dropped rather than kept because from_chars does not accept one. A second sign
    // stays in the text and fails the digit check.
    if (s[0] == '-') sign = "-";
    s.erase(0, 1);
  }
  const char dec = locale.decimalSeparator;
  const char thou = locale.thousandSeparator;
  std::string intPart, fracPart;
  std::size_t dp = s.find(dec);
  if (dp != std::string::npos) {
    if (s.find(dec, dp + 1) != std::string::npos) throw bad();
    intPart = s.substr(0, dp);
    fracPart = s.substr(dp + 1);
    if (thou && intPart.find(thou) != std::string::npos) {
      if (!properGroups(intPart, thou)) throw bad();
      std::string plain;
      for (char c : intPart)
        if (c != thou) plain += c;
      intPart = plain;
    }
  } else if (thou && s.find(thou) != std::string::npos) {
    // Grouping is tried before the decimal point reading, so "1.500" is 1500, while "1234.567" has
    // no proper groups and becomes 1234.567.
    if (properGroups(s, thou)) {
      for (char c : s)
        if (c != thou) intPart += c;
    } else if (thou == '.' && s.find('.', s.find('.') + 1) == std::string::npos) {
      // A single '.' that does not group thousands: a decimal point.
      std::size_t p = s.find('.');
      intPart = s.substr(0, p);
      fracPart = s.substr(p + 1);
    } else {
      throw bad();
    }
  } else {
    intPart = s;
  }
  // One side of the separator may be empty: ",5" is 0.5 and "5," is 5, but a lone "," is refused.
  // A thousand separator inside the fraction fails here as well.
  if (!onlyDigits(intPart) || !onlyDigits(fracPart) || (intPart.empty() && fracPart.empty())) throw bad();
  std::string plain = sign + (intPart.empty() ? "0" : intPart);
  if (!fracPart.empty()) plain += "." + fracPart;
  double v = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // The whole text must be consumed, and a number outside the range of a double is refused like
  // any other bad text.
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) throw bad();
  return v;
}

// Stricter than ParseUserNumber: no '+', no '.' as a decimal point under the pt-BR locale, and no
// trailing separator.
double ParseTypedNumber(const std::string& text, int maxDecimals, const NumberLocale& locale) {
  auto bad = [&]() { return DataError("'" + text + "' não é um valor numérico válido"); };
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) throw bad();
  std::string s = text.substr(b, e - b + 1);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::string intPart = s, fracPart;
  bool hasFraction = false;
  if (std::size_t dp = s.find(locale.decimalSeparator); dp != std::string::npos) {
    intPart = s.substr(0, dp);
    fracPart = s.substr(dp + 1);
    hasFraction = true;
  }
  // hasFraction tells "5" from "5,", which both leave fracPart empty; the second is refused.
  if (hasFraction && fracPart.empty()) throw bad();
  if (!onlyDigits(fracPart)) throw bad();
  if (locale.thousandSeparator && intPart.find(locale.thousandSeparator) != std::string::npos) {
    if (!properGroups(intPart, locale.thousandSeparator)) throw bad();
    std::string plain;
    for (char c : intPart)
      if (c != locale.thousandSeparator) plain += c;
    intPart = plain;
  }
  if (!onlyDigits(intPart) || (intPart.empty() && fracPart.empty())) throw bad();
  // Counts digits as typed, trailing zeros included, so "1,230" is refused with a limit of 2.
  // Running after the digit checks, it reports too many decimals for well-formed numbers alone. A
  // negative limit, such as DecimalsOf gives for an empty format, turns it off.
  if (maxDecimals >= 0 && static_cast<int>(fracPart.size()) > maxDecimals) {
    throw DataError("'" + text + "' tem mais de " + std::to_string(maxDecimals) +
                    (maxDecimals == 1 ? " casa decimal" : " casas decimais"));
  }
  std::string plain = std::string(negative ? "-" : "") + (intPart.empty() ? "0" : intPart);
  if (!fracPart.empty()) plain += "." + fracPart;
  double v = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) throw bad();
  return v;
}

// Counts as formatSection does for its maximum: '0' and '#' alike, with quoted text skipped.
// "#,##0.0#;(0)" gives 2, and a quoted "1.0" adds nothing.
int DecimalsOf(const std::string& format) {
  if (format.empty()) return -1;
  const std::string first = splitSections(format).front();
  int decimals = 0;
  bool after = false;
  char quote = 0;
  for (char c : first) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '.') after = true;
    else if (after && (c == '0' || c == '#')) ++decimals;
  }
  return decimals;
}

}  // namespace platform::data
