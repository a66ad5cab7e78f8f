/*
 * Describes each kind of import file as a table entry and turns cell text into typed values or a
 * reason for refusal. The kinds' entries tie a file's columns to a table, its keys and the tables
 * it refers to. A cell goes through convert, which trims it, applies the rule of its column type
 * and, for money, falls back to parseNumber when the quick path declines. Values can then be
 * written as canonical text and joined into keys, so that a cell read from a file compares equal
 * to the same value stored. The last helpers build pieces of SQL from column names and leave the
 * values as question marks. No state changes between calls; the table of kinds is built once and
 * then only read.
 */
#include "admin/ImportColumns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "admin/Csv.h"
#include "platform/data/ProductMask.h"
#include "platform/text/Utf8.h"
#include "server/Schema.h"

namespace admin {

namespace importing {

namespace {

// The upper limit is included. plainMoney and convert both test against it, so the quick path
// cannot accept a value that the full rules refuse.
constexpr double kMaxValue = 999999999.0;

// Codes are key columns unless the caller says otherwise, while columns made by text never are: a
// name may change without changing which row is meant.
Column code(const char* n, int size, bool exact, bool key = true) { return Column{n, Type::Code, size, exact, key}; }
Column text(const char* n, int size) { return Column{n, Type::Text, size}; }

std::vector<Column> rowColumns() {
  std::vector<Column> c = {Column{"NRANOORCAOP", Type::Year, 0, false, true},
                           Column{"CDVERSORCAOP", Type::Int, 0, false, true},
                           code("CDFILIAL", 4, true),
                           code("CDDESPPREV", 3, true),
                           code("CDPRODUTO", 10, false),
                           Column{"NRPRODITEMORCAOP", Type::Int, 0, false, false, true}};
  // The month suffixes come from the schema's list, so the twelve headings follow its order. Value
  // columns are neither key nor optional.
  for (const char* m : server::schema::kMonths) c.push_back(Column{std::string("VRORCAMENTO") + m, Type::Value});
  return c;
}

std::vector<Column> actualColumns() {
  std::vector<Column> c = {Column{"NRANOORCAOP", Type::Year, 0, false, true}, code("CDFILIAL", 4, true),
                           code("CDDESPPREV", 3, true), code("CDPRODUTO", 10, false)};
  for (const char* m : server::schema::kMonths) c.push_back(Column{std::string("VRREAL") + m, Type::Value});
  return c;
}

std::size_t characters(const std::string& s) { return platform::text::CountCodePoints(s); }

// The cast matters where char is signed: bytes of accented UTF-8 letters would be negative there
// and count as control characters.
bool hasControl(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Empty text is refused, so callers that pass the result on to stoi or stoll need no separate test
// for an empty cell.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tree-code mask of products ("9.99.999": digits where it has 9 or 0,
// its other characters as they are).
bool fitsMask(const std::string& value) {
  // Only the part of the mask before the first ';' describes the characters; what follows it is
  // cut off.
  static constexpr std::string_view mask =
      platform::data::kProductTreeMask.substr(0, platform::data::kProductTreeMask.find(';'));
  if (value.size() != mask.size()) return false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const bool digit = value[i] >= '0' && value[i] <= '9';
    if (mask[i] == '9' || mask[i] == '0') {
      if (!digit) return false;
    } else if (value[i] != mask[i]) {
      return false;
    }
  }
  return true;
}

// The result is added to February's 28 days in parseDate, as 0 or 1. 2000 and 2024 are leap years,
// 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DD" or "DD/MM/YYYY" -> stored form; nullopt when no valid date.
std::optional<std::string> parseDate(const std::string& s) {
  int y = 0, m = 0, d = 0;
  // The separators' places decide which form is read, and the digit tests come before stoi, which
  // would otherwise throw on letters or accept a sign.
  if (s.size() == 10 && s[4] == '-' && s[7] == '-' && allDigits(s.substr(0, 4)) && allDigits(s.substr(5, 2)) &&
      allDigits(s.substr(8, 2))) {
    y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  } else if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) && allDigits(s.substr(3, 2)) &&
             allDigits(s.substr(6, 4))) {
    d = std::stoi(s.substr(0, 2)), m = std::stoi(s.substr(3, 2)), y = std::stoi(s.substr(6, 4));
  } else {
    return std::nullopt;
  }
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes the array of days; changing the order could read outside
  // it. As an example, 29/02/2024 passes, since 29 is not above 28 + 1, and becomes
  // 2024-02-29T00:00:00, while 29/02/2023 is refused.
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leapYear(y))) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT00:00:00", y, m, d);
  return std::string(buf);
}

// Why a money value read as plain looks written the pt-BR way ("" when it
// does not): a decimal comma, thousands dots, or three decimals, which no
// amount of money has but 1.234 meant as 1234 does.
std::string ptBrLooking(const std::string& s) {
  if (s.find(',') != std::string::npos && s.find_first_not_of("0123456789.,-") == std::string::npos)
    return "has a decimal comma";
  const auto dot = s.find('.');
  if (dot == std::string::npos || !allDigits(s.substr(0, dot))) return "";
  // With a second dot, each dot must be followed by exactly three digits and then another dot or
  // the end. 1.234.567 passes; 1.2345.678 does not, and is left for parseNumber to refuse without
  // a hint.
  if (s.find('.', dot + 1) != std::string::npos) {
    for (std::size_t at = dot; at != std::string::npos; at = s.find('.', at + 1))
      if (at + 4 > s.size() || !allDigits(s.substr(at + 1, 3)) || (at + 4 < s.size() && s[at + 4] != '.')) return "";
    return "has dots between thousands";
  }
  // convert compares this wording literally to choose its message, so both places must change
  // together. 12.50 has two decimals and raises no question.
  if (s.size() - dot - 1 == 3 && allDigits(s.substr(dot + 1))) return "has three decimals";
  return "";
}

// Blanks and tabs taken off both ends, in place.
std::string_view trimmed(const std::string& s) {
  // The result is a view into the caller's string and must not outlive it. A cell of blanks only
  // gives an empty view.
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return std::string_view(s).substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The common case of a money value written plain: digits, and a dot with
// one or two decimals (nothing the pt-BR hints would question), within the
// range. False sends the text through the full rules.
bool plainMoney(std::string_view s, double& out) {
  // Three decimals are declined here, so 1.234 still reaches the hint in convert when no number
  // format was stated. A sign, a missing whole part or more than nine whole digits is declined as
  // well.
  const auto dot = s.find('.');
  const std::size_t whole = dot == std::string::npos ? s.size() : dot;
  if (whole == 0 || whole > 9) return false;
  for (std::size_t i = 0; i < whole; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  if (dot != std::string::npos) {
    const std::size_t decimals = s.size() - dot - 1;
    if (decimals < 1 || decimals > 2) return false;
    for (std::size_t i = dot + 1; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Nine whole digits can still exceed the limit through their decimals: 999999999.50 is declined
  // here, and convert then reports the range. The output may already be set when the result is
  // false, so callers must ignore it then.
  return ec == std::errc() && end == s.data() + s.size() && out <= kMaxValue;
}

}  // namespace

const std::vector<Kind>& kinds() {
  // Entries are filled by position, so they depend on the order of the fields in Kind. Column
  // names in references, unique, scope, numbered and group are plain strings that must match the
  // entry's own columns; the compiler does not check them. Each kind stands after the kinds whose
  // tables it refers to: items, for example, after versions, branches and expenses.
  static const std::vector<Kind> k = {
      {"branches", "FILIAL", {code("CDFILIAL", 4, true), text("NMFILIAL", 30)}, {}, {}, {}, "", {}},
      {"expenses", "DESPPREV", {code("CDDESPPREV", 3, true), text("NMDESPPREV", 60)}, {}, {}, {}, "", {}},
      {"products",
       "PRODUTO",
       {code("CDPRODUTO", 10, false), Column{"CDARVPROD", Type::Tree, 10}, text("NMPRODUTO", 50)},
       {},
       {"CDARVPROD"},
       {},
       "",
       {}},
      {"product-expenses",
       "PRODDESPPREV",
       {code("CDDESPPREV", 3, true), code("CDPRODUTO", 10, false)},
       {{{"CDDESPPREV"}, "DESPPREV", {"CDDESPPREV"}, "expense type"},
        {{"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}, "product"}},
       {},
       {},
       "",
       {}},
      {"versions",
       "VERSAOORCA",
       {Column{"CDANOVERORCA", Type::Year, 0, false, true}, Column{"CDVERSAOORCA", Type::Int, 0, false, true},
        Column{"NRMESINIVERORC", Type::Month}, Column{"DATAINI", Type::Date}, Column{"DATAFIN", Type::Date}},
       {},
       {},
       {},
       "",
       {}},
      {"items",
       "ITEMORCAMENTO",
       {Column{"NRANOORCAOP", Type::Year, 0, false, true}, Column{"CDVERSORCAOP", Type::Int, 0, false, true},
        code("CDFILIAL", 4, true), code("CDDESPPREV", 3, true), Column{"IDITEMORCAMENTO", Type::Status},
        Column{"NRSEQITEMORCA", Type::Int, 0, false, false, true}},
       {{{"NRANOORCAOP", "CDVERSORCAOP"}, "VERSAOORCA", {"CDANOVERORCA", "CDVERSAOORCA"}, "version"},
        {{"CDFILIAL"}, "FILIAL", {"CDFILIAL"}, "branch"},
        {{"CDDESPPREV"}, "DESPPREV", {"CDDESPPREV"}, "expense type"}},
       {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "NRSEQITEMORCA"},
       {},
       "NRSEQITEMORCA",
       {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL"}},
      {"rows",
       "PRODITEMORCAOP",
       rowColumns(),
       {{{"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV"},
         "ITEMORCAMENTO",
         {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV"},
         "budget item"},
        {{"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}, "product"}},
       {},
       {"NRANOORCAOP", "CDVERSORCAOP"},
       "NRPRODITEMORCAOP",
       {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV"}},
      {"actuals",
       "REALIZADO",
       actualColumns(),
       {{{"CDFILIAL"}, "FILIAL", {"CDFILIAL"}, "branch"},
        {{"CDDESPPREV"}, "DESPPREV", {"CDDESPPREV"}, "expense type"},
        {{"CDPRODUTO"}, "PRODUTO", {"CDPRODUTO"}, "product"}},
       {},
       {"NRANOORCAOP"},
       "",
       {}},
  };
  return k;
}

std::string trim(const std::string& s) { return std::string(trimmed(s)); }

Cell convert(const Column& c, const std::string& raw, Numbers numbers) {
  double money = 0;
  // The quick path is closed to pt-BR, where a dot separates thousands and 12.50 is not a number.
  // It can skip the control character test because it accepts nothing but digits and one dot.
  if (c.type == Type::Value && numbers != Numbers::PtBr && plainMoney(trimmed(raw), money))
    return {Variant(money), ""};
  // Texts as the export writes them: a spreadsheet's formula mark taken off.
  const bool isText = c.type == Type::Code || c.type == Type::Text || c.type == Type::Tree || c.type == Type::Status;
  const std::string s = isText ? csv::text(trim(raw)) : trim(raw);
  // This also protects the keys: canonical text uses \x01 for null and joinKey uses \x1f as
  // separator, and neither can come in through a cell.
  if (hasControl(s)) return {Variant(), "control characters"};
  switch (c.type) {
    case Type::Code:
      if (s.empty()) return {Variant(), "empty"};
      // Codes are measured in bytes, texts below in characters. Nothing is padded: a branch given
      // as 1 instead of 0001 is refused, not completed.
      if (c.exact && s.size() != static_cast<std::size_t>(c.size))
        return {Variant(), "\"" + s + "\" is not " + std::to_string(c.size) + " characters long"};
      if (s.size() > static_cast<std::size_t>(c.size))
        return {Variant(), "\"" + s + "\" is longer than " + std::to_string(c.size) + " characters"};
      return {Variant(s), ""};
    case Type::Text:
      if (s.empty()) return {Variant(), "empty"};
      if (characters(s) > static_cast<std::size_t>(c.size))
        return {Variant(), "longer than " + std::to_string(c.size) + " characters"};
      return {Variant(s), ""};
    case Type::Year:
      if (s.size() != 4 || !allDigits(s)) return {Variant(), "\"" + s + "\" is no year"};
      return {Variant(s), ""};
    case Type::Int:
      // Only an optional column may be empty, and it yields null without a fault. For the others,
      // allDigits refuses the empty text.
      if (s.empty() && c.optional) return {Variant(), ""};
      // Nine digits at most keep the number within 32 bits, and stoll cannot overflow. Leading
      // zeros vanish: 007 becomes 7.
      if (!allDigits(s) || s.size() > 9) return {Variant(), "\"" + s + "\" is no whole number"};
      return {Variant(static_cast<std::int64_t>(std::stoll(s))), ""};
    case Type::Month: {
      if (!allDigits(s) || s.size() > 2) return {Variant(), "\"" + s + "\" is no month"};
      const int m = std::stoi(s);
      if (m < 1 || m > 12) return {Variant(), "\"" + s + "\" is no month"};
      char buf[16];
      // The month is stored as two-digit text, so 3 and 03 in a file both become 03 and compare
      // alike.
      std::snprintf(buf, sizeof buf, "%02d", m);
      return {Variant(std::string(buf)), ""};
    }
    case Type::Date: {
      // An empty date is valid and becomes null, unlike an empty code or text.
      if (s.empty()) return {Variant(), ""};
      auto d = parseDate(s);
      if (!d) return {Variant(), "\"" + s + "\" is no date (YYYY-MM-DD or DD/MM/YYYY)"};
      return {Variant(*d), ""};
    }
    case Type::Status:
      if (s.size() != 1 || s[0] < 'A' || s[0] > 'Z') return {Variant(), "\"" + s + "\" is no status letter"};
      return {Variant(s), ""};
    case Type::Value: {
      double v = 0;
      // The hints must come before parseNumber, which would read 1.234 as a little over one
      // without complaint. With plain stated outright, that reading is what was asked for, and
      // this step is skipped.
      if (numbers == Numbers::Unstated) {
        const std::string why = ptBrLooking(s);
        const std::string hint = ": if it is written the pt-BR way (1.234,5), give --numbers pt-BR";
        if (why == "has three decimals")
          return {Variant(), "\"" + s + "\" " + why + hint + "; --numbers plain takes it as written"};
        if (!why.empty()) return {Variant(), "\"" + s + "\" is no number (it " + why + ")" + hint};
      }
      if (!parseNumber(s, numbers, v))
        return {Variant(), "\"" + s + "\" is no number" + (numbers == Numbers::PtBr ? " (pt-BR)" : "")};
      // parseNumber accepts a minus sign, so a negative amount gets this far and is refused for
      // its range rather than as no number.
      if (!(v >= 0 && v <= kMaxValue)) return {Variant(), "\"" + s + "\" is outside 0 to 999999999"};
      return {Variant(v), ""};
    }
    case Type::Tree:
      if (!fitsMask(s)) return {Variant(), "\"" + s + "\" does not fit the tree-code mask 9.99.999"};
      return {Variant(s), ""};
  }
  return {Variant(), "unknown type"};
}

// A value in a form that compares stored and read alike.
std::string canonical(const Column& c, const Variant& v) {
  std::string s;
  appendCanonical(s, c, v);
  return s;
}

// Null gets a mark of its own, distinct from empty text. Money is compared as formatted text, so
// 1234.50 in a file equals a stored 1234.5. A year read as the text 2024 also equals one stored as
// an integer, since integers are written as their digits whatever the column type.
void appendCanonical(std::string& out, const Column& c, const Variant& v) {
  if (v.isNull()) {
    out += '\x01';
  } else if (c.type == Type::Value) {
    out += formatNumber(v.toFloat(), Numbers::Plain);
  } else if (c.type == Type::Int || v.type() == Variant::Type::Integer) {
    // The longest 64-bit integer takes 20 characters with its sign, so the buffer is large enough.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.toInt());
    out.append(buf, ec == std::errc() ? end : buf);
  } else if (const std::string* text = v.stringIf()) {
    out += *text;
  } else {
    out += v.toString();
  }
}

std::string joinKey(const std::vector<std::string>& parts) {
  std::string k;
  for (const auto& p : parts) {
    k += p;
    // The separator after each part keeps different keys apart: without it, 1 with 23 and 12 with
    // 3 would both give 123.
    k += '\x1f';
  }
  return k;
}

std::string placeholders(std::size_t n) {
  std::string s = "(";
  // The marks carry no names, so values must be bound in the same order as the column list they
  // belong to.
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s + ")";
}

std::string listOf(const std::vector<std::string>& names, const std::string& suffix) {
  std::string s;
  // The suffix goes after each name and before the comma: A and B with the suffix " = ?" give "A =
  // ?, B = ?".
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i] + suffix;
  return s;
}

// "A = ? AND B = ?"
std::string conditions(const std::vector<std::string>& names) {
  // An empty list gives empty text, which cannot stand after WHERE. Values are bound in the order
  // of the names.
  std::string w;
  for (std::size_t k = 0; k < names.size(); ++k) w += (k ? " AND " : "") + names[k] + " = ?";
  return w;
}
}  // namespace importing

bool parseNumber(const std::string& text, Numbers numbers, double& out) {
  std::string s = text;
  if (numbers == Numbers::PtBr) {
    // Thousands dots only in groups of three before the comma.
    const auto comma = s.find(',');
    std::string whole = s.substr(0, comma);
    if (whole.find('.') != std::string::npos) {
      std::size_t at = whole.size();
      std::string digits;
      // Groups are taken from the right. For 1.234.567 the position goes from 9 to 5 to 1,
      // collecting 567 and then 234 before it, and the remaining 1 is put in front.
      while (at > 3 && whole[at - 4] == '.') {
        digits.insert(0, whole.substr(at - 3, 3));
        at -= 4;
      }
      // What remains must be one to three characters without a dot. So 12.34, .234 and 1234.567
      // are all refused.
      if (whole.substr(0, at).find('.') != std::string::npos || at == 0 || at > 3) return false;
      whole = whole.substr(0, at) + digits;
    }
    // From here both formats share the plain rules. A comma with nothing after it leaves a final
    // dot, and a second comma stays among the decimals; both fail the digit tests below.
    s = whole + (comma == std::string::npos ? "" : "." + s.substr(comma + 1));
  }
  if (s.empty()) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  const auto dot = s.find('.');
  const std::string intPart = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
  // Requiring digits on both sides of the dot shuts out forms that from_chars would take, such as
  // 1e5, inf or .5.
  if (!importing::allDigits(intPart)) return false;
  if (dot != std::string::npos && !importing::allDigits(s.substr(dot + 1))) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

std::string formatNumber(double value, Numbers numbers) {
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double. An
  // exported value therefore survives a new import, and canonical comparison sees no false change.
  // The fixed form avoids exponents, which parseNumber refuses.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? p : buf);
  // The fixed form has no thousands separators, so the only dot to replace is the decimal one.
  if (numbers == Numbers::PtBr) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

}  // namespace admin
