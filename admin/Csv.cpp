#include "admin/Csv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/data/SpreadsheetText.h"
#include "platform/text/Utf8.h"

namespace admin::csv {

namespace {

// The length of the UTF-8 sequence at `i`, 0 when it is not a well-formed one.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return platform::text::Utf8SequenceLength(p + i, p + s.size());
}

bool blankField(const std::string& f) { return f.find_first_not_of(" \t") == std::string::npos; }

// Throws FileError at the first byte from `start` on that begins no
// well-formed UTF-8 sequence.
void checkUtf8(const std::string& text, std::size_t start) {
  // Plain ASCII is skipped eight bytes at a time; a sequence is checked
  // where a byte has its high bit set. The line of a fault is counted
  // only then.
  for (std::size_t i = start; i < text.size();) {
    std::uint64_t word = 0;
    if (i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8Length(text, i);
    if (n == 0)
      throw FileError(1 + static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                              text.begin() + static_cast<std::ptrdiff_t>(i), '\n')),
                      "not UTF-8: save the file as UTF-8");
    i += n;
  }
}

// One record from `i` on into `r`: `i` ends past its line end, `line`
// counts the line ends passed (inside quotes too).
void readRecord(const std::string& text, char separator, std::size_t& i, std::size_t& line, Record& r) {
  // Where an unquoted field's text ends: the separator, a quote, a line end.
  const auto plainEnd = [&](std::size_t from) {
    while (from < text.size()) {
      const char c = text[from];
      if (c == separator || c == '"' || c == '\n' || c == '\r') break;
      ++from;
    }
    return from;
  };
  std::string field;
  bool quoted = false;
  for (;;) {
    if (i >= text.size()) {
      if (quoted) throw FileError(r.line, "unterminated quote");
      r.fields.push_back(std::move(field));
      return;
    }
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
        } else {
          quoted = false;
          ++i;
        }
        continue;
      }
      if (c == '\n') ++line;
      field += c;
      ++i;
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      ++i;
    } else if (c == separator) {
      r.fields.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      r.fields.push_back(std::move(field));
      return;
    } else {
      // The rest of an unquoted field at once.
      const std::size_t end = plainEnd(i + 1);
      field.append(text, i, end - i);
      i = end;
    }
  }
}

}  // namespace

Table parse(const std::string& text) {
  std::size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  checkUtf8(text, start);
  Table t;
  // The separator: the one the header line (the first that is not blank)
  // holds, ';' when it holds both.
  std::size_t headStart = start;
  while (headStart < text.size() &&
         (text[headStart] == '\n' || text[headStart] == '\r' || text[headStart] == ' ' || text[headStart] == '\t'))
    ++headStart;
  const std::size_t headerEnd = text.find('\n', headStart);
  const std::string head =
      text.substr(headStart, headerEnd == std::string::npos ? std::string::npos : headerEnd - headStart);
  t.separator = head.find(';') != std::string::npos ? ';' : ',';

  std::size_t line = 1;
  std::size_t i = start;
  bool first = true;
  while (i < text.size()) {
    Record r;
    r.line = line;
    r.fields.reserve(first ? 8 : t.header.size());
    readRecord(text, t.separator, i, line, r);
    // A spreadsheet's trailing separators: empty fields past the header's
    // (a line of nothing but separators is a blank line).
    const std::size_t wanted = first ? 1 : t.header.size();
    while (r.fields.size() > wanted && blankField(r.fields.back())) r.fields.pop_back();
    if (std::all_of(r.fields.begin(), r.fields.end(), blankField)) continue;
    if (first) {
      t.header = std::move(r.fields);
      first = false;
      continue;
    }
    if (r.fields.size() != t.header.size())
      throw FileError(r.line, std::to_string(r.fields.size()) + " fields where the header has " +
                                  std::to_string(t.header.size()) +
                                  (t.separator == ',' ? " (',' separates the fields here: a decimal comma needs "
                                                        "quotes, or save the file with ';')"
                                                      : ""));
    t.records.push_back(std::move(r));
  }
  if (first) throw FileError(0, "empty file: its first line names the columns (brv-admin import --help)");
  return t;
}

std::string line(const std::vector<Cell>& cells, char separator) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += separator;
    const std::string f = cells[i].isNumber ? cells[i].text : platform::data::GuardSpreadsheetText(cells[i].text);
    if (f.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
  return out;
}

std::string text(const std::string& field) { return platform::data::UnguardSpreadsheetText(field); }

}  // namespace admin::csv
