#pragma once
// Csv: the files brv-admin reads and writes. UTF-8 (a leading byte-order
// mark is skipped), one record per line, fields separated by ';' or ',' as
// the header line shows, quotes around a field that holds the separator, a
// quote or a line break ("" inside stands for one quote).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace admin::csv {

// A fault of the file itself; `line` is 1-based (0: the file as a whole).
struct FileError : std::runtime_error {
  FileError(std::size_t line, const std::string& what) : std::runtime_error(what), line(line) {}
  std::size_t line;
};

struct Record {
  std::size_t line = 0;  // where the record starts
  std::vector<std::string> fields;
};

struct Table {
  char separator = ';';
  std::vector<std::string> header;
  std::vector<Record> records;  // blank lines left out
};

// Parses a whole file's text. Throws FileError for an empty file, invalid
// UTF-8, an unterminated quote or a record whose field count differs from
// the header's.
Table parse(const std::string& text);

// One line of fields (with "\n"), quoted where needed.
std::string line(const std::vector<std::string>& fields, char separator = ';');

}  // namespace admin::csv
