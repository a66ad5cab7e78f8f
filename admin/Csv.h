#pragma once
// Csv: the files brv-admin reads and writes. UTF-8 (a leading byte-order
// mark is skipped), one record per line, fields separated by ';' or ',' as
// the header line shows, quotes around a field that holds the separator, a
// quote or a line break ("" inside stands for one quote). A text cell that
// a spreadsheet would take for a formula (it begins with '=', '+', '-', '@',
// a tab or a carriage return) is written with a leading apostrophe, and a
// text beginning with an apostrophe gets one more (the rule of
// platform/data/SpreadsheetText.h); text() takes the mark off again when
// the file is read, so what is exported imports back unchanged. Numbers are
// written as they are.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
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

// Parses a whole file's text. Blank fields after the header's last column
// (a spreadsheet's trailing separators) are dropped, and a line of nothing
// but blanks and separators is left out. Throws FileError for an empty
// file, text that is not UTF-8 (Latin-1: the message says to save it as
// UTF-8), an unterminated quote or a record whose field count differs from
// the header's.
Table parse(const std::string& text);

// A cell to write: a text (the default), or a number written as it is.
struct Cell {
  Cell(std::string text) : text(std::move(text)) {}
  Cell(const char* text) : text(text) {}
  static Cell number(std::string text) {
    Cell c(std::move(text));
    c.isNumber = true;
    return c;
  }
  std::string text;
  bool isNumber = false;
};

// One line of cells (with "\n"): texts marked where needed, quoted where
// needed.
std::string line(const std::vector<Cell>& cells, char separator = ';');

// The text that a text field of a parsed file stands for (its mark off).
std::string text(const std::string& field);

}  // namespace admin::csv
