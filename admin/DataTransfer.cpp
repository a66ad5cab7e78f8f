#include "admin/DataTransfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "admin/Csv.h"
#include "server/Audit.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"
#include "server/Transaction.h"
#include "services/TDBPicture.h"

namespace admin {

using platform::data::Variant;
using server::Database;
using server::SqlParams;

namespace {

constexpr std::size_t kMaxMessages = 50;
constexpr double kMaxValue = 999999999.0;

enum class Type { Code, Text, Year, Int, Month, Date, Status, Value, Tree };

struct Column {
  std::string name;
  Type type;
  int size = 0;          // Code: exact size when `exact`, else the most; Text: the most characters
  bool exact = false;
  bool key = false;
  bool optional = false;  // may be left out of the header (then numbered on insert, kept on update)
};

// Codes of another table that a line's columns must name.
struct Reference {
  std::vector<std::string> columns;  // of the kind
  std::string table;
  std::vector<std::string> tableColumns;
  std::string what;
};

struct Kind {
  std::string name, table;
  std::vector<Column> columns;
  std::vector<Reference> references;
  std::vector<std::string> unique;  // another key the table keeps unique
  std::vector<std::string> scope;   // key columns that bound the stored rows read for matching
  std::string numbered;             // optional column numbered after the highest of its group
  std::vector<std::string> group;   // the group of `numbered`
};

Column code(const char* n, int size, bool exact, bool key = true) { return Column{n, Type::Code, size, exact, key}; }
Column text(const char* n, int size) { return Column{n, Type::Text, size}; }

std::vector<Column> rowColumns() {
  std::vector<Column> c = {Column{"NRANOORCAOP", Type::Year, 0, false, true},
                           Column{"CDVERSORCAOP", Type::Int, 0, false, true},
                           code("CDFILIAL", 4, true),
                           code("CDDESPPREV", 3, true),
                           code("CDPRODUTO", 10, false),
                           Column{"NRPRODITEMORCAOP", Type::Int, 0, false, false, true}};
  for (const char* m : server::schema::kMonths) c.push_back(Column{std::string("VRORCAMENTO") + m, Type::Value});
  return c;
}

const std::vector<Kind>& kinds() {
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
  };
  return k;
}

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool hasControl(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tree-code mask of products ("9.99.999": digits where it has 9 or 0,
// its other characters as they are).
bool fitsMask(const std::string& value) {
  static const std::string mask = [] {
    std::string m = services::DBPict(services::ptProduto);
    return m.substr(0, m.find(';'));
  }();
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

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DD" or "DD/MM/YYYY" -> stored form; nullopt when no valid date.
std::optional<std::string> parseDate(const std::string& s) {
  int y = 0, m = 0, d = 0;
  if (s.size() == 10 && s[4] == '-' && s[7] == '-' && allDigits(s.substr(0, 4)) && allDigits(s.substr(5, 2)) &&
      allDigits(s.substr(8, 2))) {
    y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  } else if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) &&
             allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 4))) {
    d = std::stoi(s.substr(0, 2)), m = std::stoi(s.substr(3, 2)), y = std::stoi(s.substr(6, 4));
  } else {
    return std::nullopt;
  }
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
  if (s.find('.', dot + 1) != std::string::npos) {
    for (std::size_t at = dot; at != std::string::npos; at = s.find('.', at + 1))
      if (at + 4 > s.size() || !allDigits(s.substr(at + 1, 3)) || (at + 4 < s.size() && s[at + 4] != '.')) return "";
    return "has dots between thousands";
  }
  if (s.size() - dot - 1 == 3 && allDigits(s.substr(dot + 1))) return "has three decimals";
  return "";
}

// A cell's value, or the reason it has none.
struct Cell {
  Variant value;
  std::string fault;
};

Cell convert(const Column& c, const std::string& raw, Numbers numbers) {
  // Texts as the export writes them: a spreadsheet's formula mark taken off.
  const bool isText = c.type == Type::Code || c.type == Type::Text || c.type == Type::Tree || c.type == Type::Status;
  const std::string s = isText ? csv::text(trim(raw)) : trim(raw);
  if (hasControl(s)) return {Variant(), "control characters"};
  switch (c.type) {
    case Type::Code:
      if (s.empty()) return {Variant(), "empty"};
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
      if (s.empty() && c.optional) return {Variant(), ""};
      if (!allDigits(s) || s.size() > 9) return {Variant(), "\"" + s + "\" is no whole number"};
      return {Variant(static_cast<std::int64_t>(std::stoll(s))), ""};
    case Type::Month: {
      if (!allDigits(s) || s.size() > 2) return {Variant(), "\"" + s + "\" is no month"};
      const int m = std::stoi(s);
      if (m < 1 || m > 12) return {Variant(), "\"" + s + "\" is no month"};
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d", m);
      return {Variant(std::string(buf)), ""};
    }
    case Type::Date: {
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
      if (numbers == Numbers::Unstated) {
        const std::string why = ptBrLooking(s);
        const std::string hint = ": if it is written the pt-BR way (1.234,5), give --numbers pt-BR";
        if (why == "has three decimals")
          return {Variant(), "\"" + s + "\" " + why + hint + "; --numbers plain takes it as written"};
        if (!why.empty()) return {Variant(), "\"" + s + "\" is no number (it " + why + ")" + hint};
      }
      if (!parseNumber(s, numbers, v))
        return {Variant(), "\"" + s + "\" is no number" + (numbers == Numbers::PtBr ? " (pt-BR)" : "")};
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
  if (v.isNull()) return std::string("\x01", 1);
  if (c.type == Type::Value) return formatNumber(v.toFloat(), Numbers::Plain);
  if (c.type == Type::Int) return std::to_string(v.toInt());
  if (v.type() == Variant::Type::Integer) return std::to_string(v.toInt());
  return v.toString();
}

std::string joinKey(const std::vector<std::string>& parts) {
  std::string k;
  for (const auto& p : parts) {
    k += p;
    k += '\x1f';
  }
  return k;
}

std::string placeholders(std::size_t n) {
  std::string s = "(";
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s + ")";
}

std::string listOf(const std::vector<std::string>& names, const std::string& suffix = "") {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i] + suffix;
  return s;
}

// "A = ? AND B = ?"
std::string conditions(const std::vector<std::string>& names) {
  std::string w;
  for (std::size_t k = 0; k < names.size(); ++k) w += (k ? " AND " : "") + names[k] + " = ?";
  return w;
}

struct Line {
  std::size_t number;
  std::vector<Variant> values;  // one per kind column
  bool totals = false;          // a "rows" line with the item's totals
};

}  // namespace

bool parseNumber(const std::string& text, Numbers numbers, double& out) {
  std::string s = text;
  if (numbers == Numbers::PtBr) {
    // Thousands dots only in groups of three before the comma.
    const auto comma = s.find(',');
    std::string whole = s.substr(0, comma);
    if (whole.find('.') != std::string::npos) {
      std::size_t at = whole.size();
      std::string digits;
      while (at > 3 && whole[at - 4] == '.') {
        digits.insert(0, whole.substr(at - 3, 3));
        at -= 4;
      }
      if (whole.substr(0, at).find('.') != std::string::npos || at == 0 || at > 3) return false;
      whole = whole.substr(0, at) + digits;
    }
    s = whole + (comma == std::string::npos ? "" : "." + s.substr(comma + 1));
  }
  if (s.empty()) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  const auto dot = s.find('.');
  const std::string intPart = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
  if (!allDigits(intPart)) return false;
  if (dot != std::string::npos && !allDigits(s.substr(dot + 1))) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

std::string formatNumber(double value, Numbers numbers) {
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? p : buf);
  if (numbers == Numbers::PtBr) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

const std::vector<std::string>& importKinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& k : kinds()) n.push_back(k.name);
    return n;
  }();
  return names;
}

ImportReport importFile(Database& db, const std::string& kind, const std::string& path, Numbers numbers,
                        const std::string& who, const Progress& progress) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImportError({path + ": cannot be read"});
  std::ostringstream text;
  text << in.rdbuf();
  return importText(db, kind, path, text.str(), numbers, who, progress);
}

ImportReport importText(Database& db, const std::string& kindName, const std::string& name, const std::string& text,
                        Numbers numbers, const std::string& who, const Progress& progress) {
  const Kind* found = nullptr;
  for (const auto& k : kinds())
    if (k.name == kindName) found = &k;
  if (!found) throw std::invalid_argument("unknown kind " + kindName);
  const Kind& kind = *found;
  const std::size_t ncols = kind.columns.size();
  auto colIndex = [&](const std::string& n) {
    for (std::size_t i = 0; i < ncols; ++i)
      if (kind.columns[i].name == n) return i;
    throw std::logic_error("no column " + n);
  };

  std::vector<std::string> faults;
  auto fault = [&](std::size_t line, const std::string& column, const std::string& why) {
    if (faults.size() < kMaxMessages)
      faults.push_back(name + ":" + std::to_string(line) + ": " + (column.empty() ? "" : "column " + column + ": ") +
                       why);
  };

  csv::Table table;
  try {
    table = csv::parse(text);
  } catch (const csv::FileError& e) {
    throw ImportError({name + ":" + std::to_string(e.line) + ": " + e.what()});
  }
  // A file separated by tabs (or anything but ';' and ',') reads as one column.
  const auto namesColumn = [&](std::string h) {
    h = trim(h);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::any_of(kind.columns.begin(), kind.columns.end(), [&](const Column& c) { return c.name == h; });
  };
  if (table.header.size() == 1 && ncols > 1 && !namesColumn(table.header[0]))
    throw ImportError({name + ":1: the header has one column: is the separator ';'?" +
                       std::string(table.header[0].find('\t') != std::string::npos
                                       ? " (it holds tabs: save the file with ';' between the fields)"
                                       : "")});
  // The header: every column known, none twice, the required ones present.
  std::vector<int> where(ncols, -1);  // file field of each kind column
  for (std::size_t f = 0; f < table.header.size(); ++f) {
    std::string h = trim(table.header[f]);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::toupper(c); });
    bool known = false;
    for (std::size_t i = 0; i < ncols; ++i)
      if (kind.columns[i].name == h) {
        known = true;
        if (where[i] >= 0) fault(1, h, "given twice");
        where[i] = static_cast<int>(f);
      }
    if (!known) fault(1, h, "unknown column for " + kind.name);
  }
  for (std::size_t i = 0; i < ncols; ++i)
    if (where[i] < 0 && !kind.columns[i].optional) fault(1, kind.columns[i].name, "missing from the header");
  if (!faults.empty()) throw ImportError(faults);

  const std::size_t total = table.records.size();
  std::size_t done = 0;
  auto tick = [&] {
    if (progress && (++done % 1000 == 0 || done == 2 * total)) progress(done, 2 * total);
  };

  // Types and sizes of every line.
  const bool rows = kind.name == "rows";
  const std::size_t productAt = rows ? colIndex("CDPRODUTO") : 0;
  std::vector<Line> lines;
  lines.reserve(total);
  for (const auto& r : table.records) {
    Line line{r.line, std::vector<Variant>(ncols), false};
    line.totals = rows && trim(r.fields[where[productAt]]).empty();
    bool ok = true;
    for (std::size_t i = 0; i < ncols; ++i) {
      if (where[i] < 0) continue;
      const Column& c = kind.columns[i];
      const std::string& raw = r.fields[where[i]];
      if (line.totals && (i == productAt || c.name == "NRPRODITEMORCAOP")) {
        if (!trim(raw).empty()) fault(r.line, c.name, "must be empty on an item's totals line");
        continue;
      }
      Cell cell = convert(c, raw, numbers);
      if (!cell.fault.empty()) {
        fault(r.line, c.name, cell.fault);
        ok = false;
      }
      line.values[i] = std::move(cell.value);
    }
    if (ok) lines.push_back(std::move(line));
    tick();
  }

  std::vector<std::size_t> keyCols, valueCols;
  for (std::size_t i = 0; i < ncols; ++i) (kind.columns[i].key ? keyCols : valueCols).push_back(i);
  auto keyOf = [&](const std::vector<Variant>& v, const std::vector<std::size_t>& cols) {
    std::vector<std::string> parts;
    for (auto i : cols) parts.push_back(canonical(kind.columns[i], v[i]));
    return joinKey(parts);
  };

  // Duplicate keys; the totals lines of "rows" against the sums of the lines.
  {
    std::unordered_map<std::string, std::size_t> seen;
    seen.reserve(lines.size());
    std::vector<std::size_t> itemCols;
    if (rows)
      for (const char* n : {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV"}) itemCols.push_back(colIndex(n));
    std::unordered_map<std::string, std::array<double, 12>> sums;
    std::array<std::size_t, 12> monthAt{};
    if (rows)
      for (int m = 0; m < 12; ++m) monthAt[m] = colIndex(std::string("VRORCAMENTO") + server::schema::kMonths[m]);
    for (const auto& l : lines) {
      const std::string k = keyOf(l.values, l.totals ? itemCols : keyCols) + (l.totals ? "T" : "");
      auto [it, fresh] = seen.emplace(k, l.number);
      if (!fresh) {
        std::string shown;
        for (auto i : l.totals ? itemCols : keyCols)
          if (where[i] >= 0)
            shown += (shown.empty() ? "" : ", ") + kind.columns[i].name + " " + canonical(kind.columns[i], l.values[i]);
        fault(l.number, "", "the same key as line " + std::to_string(it->second) + ": " + shown +
                                (l.totals ? " (a second totals line)" : ""));
      }
      if (rows && !l.totals) {
        auto& s = sums[keyOf(l.values, itemCols)];
        for (int m = 0; m < 12; ++m) s[m] += l.values[monthAt[m]].toFloat();
      }
    }
    if (rows)
      for (const auto& l : lines) {
        if (!l.totals) continue;
        const auto s = sums[keyOf(l.values, itemCols)];
        for (int m = 0; m < 12; ++m) {
          const std::string col = std::string("VRORCAMENTO") + server::schema::kMonths[m];
          const double t = l.values[colIndex(col)].toFloat();
          if (std::fabs(t - s[m]) > 0.005)
            fault(l.number, col, "the item's total " + formatNumber(t, Numbers::Plain) + " is not the sum " +
                                     formatNumber(s[m], Numbers::Plain) + " of its lines");
        }
      }
  }

  // Codes that must exist.
  for (const auto& ref : kind.references) {
    std::set<std::string> have;
    for (const auto& r : db.query("SELECT " + listOf(ref.tableColumns) + " FROM " + ref.table).rows) {
      std::vector<std::string> parts;
      for (const auto& v : r) parts.push_back(v.type() == Variant::Type::Integer ? std::to_string(v.toInt()) : v.toString());
      have.insert(joinKey(parts));
    }
    std::vector<std::size_t> cols;
    for (const auto& c : ref.columns) cols.push_back(colIndex(c));
    for (const auto& l : lines) {
      if (l.totals && ref.table == "PRODUTO") continue;
      if (!have.count(keyOf(l.values, cols))) {
        std::string shown;
        for (auto i : cols) shown += (shown.empty() ? "" : "/") + canonical(kind.columns[i], l.values[i]);
        fault(l.number, ref.columns.back(), ref.what + " " + shown + " does not exist");
      }
    }
  }
  // A row's product must be one its expense type offers: the screen lists
  // an item's products from there, and a row of another would show as an
  // extra line of the grid.
  if (rows && faults.empty()) {
    std::set<std::string> offered;
    for (const auto& r : db.query("SELECT CDDESPPREV, CDPRODUTO FROM PRODDESPPREV").rows)
      offered.insert(joinKey({r[0].toString(), r[1].toString()}));
    const std::size_t expenseAt = colIndex("CDDESPPREV");
    for (const auto& l : lines) {
      if (l.totals) continue;
      const std::string expense = l.values[expenseAt].toString(), product = l.values[productAt].toString();
      if (!offered.count(joinKey({expense, product})))
        fault(l.number, "CDPRODUTO",
              "product " + product + " is not offered under expense type " + expense +
                  " (import it in product-expenses first)");
    }
  }
  if (!faults.empty()) throw ImportError(faults);

  std::vector<const Line*> data;
  for (const auto& l : lines)
    if (!l.totals) data.push_back(&l);

  ImportReport report;
  server::inTransaction(db, [&] {
    report = ImportReport{};
    std::vector<std::string> localFaults;
    // The stored rows that the file's keys may match, by key.
    std::unordered_map<std::string, std::vector<Variant>> stored;
    std::vector<std::string> allNames;
    for (const auto& c : kind.columns) allNames.push_back(c.name);
    const std::string select = "SELECT " + listOf(allNames) + " FROM " + kind.table;
    auto readStored = [&](const std::string& where, const SqlParams& params) {
      for (auto& r : db.query(select + where, params).rows) stored.emplace(keyOf(r, keyCols), std::move(r));
    };
    if (kind.scope.empty()) {
      readStored("", {});
    } else {
      std::set<std::string> scopes;
      std::vector<std::size_t> cols;
      for (const auto& c : kind.scope) cols.push_back(colIndex(c));
      for (const auto* l : data) {
        if (!scopes.insert(keyOf(l->values, cols)).second) continue;
        SqlParams p;
        for (auto i : cols) p.push_back(l->values[i]);
        readStored(" WHERE " + conditions(kind.scope), p);
      }
    }
    // Another unique key: no stored row of another key may hold it.
    if (!kind.unique.empty()) {
      std::vector<std::size_t> cols;
      for (const auto& c : kind.unique) cols.push_back(colIndex(c));
      std::unordered_map<std::string, std::string> owner;
      for (const auto& [k, v] : stored) owner[keyOf(v, cols)] = k;
      for (const auto* l : data) {
        if (l->values[cols.back()].isNull()) continue;
        const std::string k = keyOf(l->values, keyCols);
        auto [it, fresh] = owner.emplace(keyOf(l->values, cols), k);
        if (!fresh && it->second != k)
          localFaults.push_back(name + ":" + std::to_string(l->number) + ": column " + kind.unique.back() +
                                ": already used by another row");
      }
    }
    if (!localFaults.empty()) throw ImportError(localFaults);

    // Numbers for new rows that the file does not number.
    std::unordered_map<std::string, std::int64_t> highest;
    std::size_t numberedAt = ncols;
    std::vector<std::size_t> groupCols;
    if (!kind.numbered.empty()) {
      numberedAt = colIndex(kind.numbered);
      for (const auto& c : kind.group) groupCols.push_back(colIndex(c));
      for (const auto& [k, v] : stored) {
        auto& h = highest[keyOf(v, groupCols)];
        if (!v[numberedAt].isNull()) h = std::max(h, v[numberedAt].toInt());
      }
      for (const auto* l : data)
        if (!l->values[numberedAt].isNull()) {
          auto& h = highest[keyOf(l->values, groupCols)];
          h = std::max(h, l->values[numberedAt].toInt());
        }
    }

    std::vector<std::string> keyNames, valueNames;
    for (auto i : keyCols) keyNames.push_back(kind.columns[i].name);
    std::vector<std::vector<Variant>> inserts;
    for (const auto* l : data) {
      std::vector<Variant> v = l->values;
      auto it = stored.find(keyOf(v, keyCols));
      if (it == stored.end()) {
        if (numberedAt < ncols && v[numberedAt].isNull()) v[numberedAt] = Variant(++highest[keyOf(v, groupCols)]);
        inserts.push_back(std::move(v));
        ++report.inserted;
        tick();
        continue;
      }
      std::vector<std::size_t> changed;
      for (auto i : valueCols) {
        if (where[i] < 0) continue;  // left out: kept as stored
        if (canonical(kind.columns[i], v[i]) != canonical(kind.columns[i], it->second[i])) changed.push_back(i);
      }
      if (changed.empty()) {
        ++report.unchanged;
      } else {
        std::vector<std::string> sets;
        SqlParams p;
        for (auto i : changed) {
          sets.push_back(kind.columns[i].name);
          p.push_back(v[i]);
        }
        for (auto i : keyCols) p.push_back(v[i]);
        db.execute("UPDATE " + kind.table + " SET " + listOf(sets, " = ?") + " WHERE " + conditions(keyNames), p);
        ++report.updated;
      }
      tick();
    }
    // New rows, many to a statement.
    const std::size_t perStatement = std::max<std::size_t>(1, 16000 / ncols);
    std::string rowMarks = placeholders(ncols);
    auto insertSql = [&](std::size_t n) {
      std::string s = "INSERT INTO " + kind.table + " (" + listOf(allNames) + ") VALUES ";
      for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + rowMarks;
      return s;
    };
    const std::string full = insertSql(perStatement);
    for (std::size_t at = 0; at < inserts.size(); at += perStatement) {
      const std::size_t n = std::min(perStatement, inserts.size() - at);
      SqlParams p;
      p.reserve(n * ncols);
      for (std::size_t r = at; r < at + n; ++r)
        for (auto& v : inserts[r]) p.push_back(std::move(v));
      db.execute(n == perStatement ? full : insertSql(n), p);
    }
    // The stored totals of the items: the sums of their rows. One statement
    // for each year and version the file touched (the items it did not
    // touch keep the sums they hold).
    if (rows && report.inserted + report.updated > 0) {
      std::set<std::pair<std::string, std::int64_t>> versions;
      for (const auto* l : data) versions.emplace(l->values[0].toString(), l->values[1].toInt());
      for (const auto& [year, version] : versions)
        db.execute(server::product_rows_sql::totalsFromRows() + " WHERE NRANOORCAOP = ? AND CDVERSORCAOP = ?",
                   {year, version});
    }
    if (report.inserted + report.updated > 0)
      server::audit::write(db, server::audit::Record{who, "import " + kind.name, std::nullopt, "", std::nullopt,
                                                     std::nullopt,
                                                     name + ": " + std::to_string(report.inserted) + " inserted, " +
                                                         std::to_string(report.updated) + " updated, " +
                                                         std::to_string(report.unchanged) + " unchanged"});
  });
  if (progress) progress(2 * total, 2 * total);
  return report;
}

std::size_t exportBudget(Database& db, const ExportFilter& f, Numbers numbers, std::ostream& out) {
  namespace sql = server::product_rows_sql;
  std::string where = " WHERE r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ?";
  SqlParams p = {f.year, f.version};
  if (!f.expense.empty()) {
    where += " AND r.CDDESPPREV = ?";
    p.emplace_back(f.expense);
  }
  if (!f.branches.empty()) {
    where += " AND r.CDFILIAL IN (";
    for (std::size_t i = 0; i < f.branches.size(); ++i) {
      where += i ? ", ?" : "?";
      p.emplace_back(f.branches[i]);
    }
    where += ")";
  }
  auto rs = db.query("SELECT r.CDFILIAL, r.CDDESPPREV, r.CDPRODUTO, r.NRPRODITEMORCAOP, " +
                         sql::monthColumns("VRORCAMENTO", "r.") + ", " + sql::monthColumns("VRTOTAL", "i.") +
                         " FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO"
                         " JOIN ITEMORCAMENTO i ON i.NRANOORCAOP = r.NRANOORCAOP AND i.CDVERSORCAOP = r.CDVERSORCAOP"
                         " AND i.CDFILIAL = r.CDFILIAL AND i.CDDESPPREV = r.CDDESPPREV" +
                         where + " ORDER BY r.CDFILIAL, r.CDDESPPREV, p.CDARVPROD, r.CDPRODUTO",
                     p);
  std::vector<csv::Cell> header = {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV", "CDPRODUTO",
                                   "NRPRODITEMORCAOP"};
  for (const char* m : server::schema::kMonths) header.push_back(std::string("VRORCAMENTO") + m);
  out << csv::line(header);
  const std::string version = std::to_string(f.version);
  auto totalsLine = [&](const std::vector<Variant>& r) {
    std::vector<csv::Cell> t = {f.year, csv::Cell::number(version), r[0].toString(), r[1].toString(), "", ""};
    // Sums of money, in cents: the stored sum may carry the binary rest of
    // its additions, which the totals check of the import allows for.
    for (int m = 0; m < 12; ++m)
      t.push_back(csv::Cell::number(formatNumber(std::round(r[16 + m].toFloat() * 100) / 100, numbers)));
    out << csv::line(t);
  };
  for (std::size_t i = 0; i < rs.rows.size(); ++i) {
    const auto& r = rs.rows[i];
    std::vector<csv::Cell> line = {f.year,           csv::Cell::number(version),
                                   r[0].toString(),  r[1].toString(),
                                   r[2].toString(),  csv::Cell::number(std::to_string(r[3].toInt()))};
    for (int m = 0; m < 12; ++m) line.push_back(csv::Cell::number(formatNumber(r[4 + m].toFloat(), numbers)));
    out << csv::line(line);
    const bool last = i + 1 == rs.rows.size() || rs.rows[i + 1][0].toString() != r[0].toString() ||
                      rs.rows[i + 1][1].toString() != r[1].toString();
    if (last) totalsLine(r);
  }
  return rs.rows.size();
}

}  // namespace admin
