#pragma once
// ImportColumns: the kinds of file the import reads, their columns, and how
// a cell's text becomes the value stored (or the reason it cannot). Shared
// by the steps of DataTransfer's import; not for use outside brv-admin.
#include <string>
#include <vector>

#include "admin/DataTransfer.h"
#include "platform/data/Variant.h"

namespace admin::importing {

using platform::data::Variant;

enum class Type { Code, Text, Year, Int, Month, Date, Status, Value, Tree };

struct Column {
  std::string name;
  Type type;
  int size = 0;  // Code: exact size when `exact`, else the most; Text: the most characters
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

const std::vector<Kind>& kinds();

// A cell's value, or the reason it has none.
struct Cell {
  Variant value;
  std::string fault;
};

Cell convert(const Column& c, const std::string& raw, Numbers numbers);
// A value in a form that compares stored and read alike.
std::string canonical(const Column& c, const Variant& v);
// The same, appended to `out`.
void appendCanonical(std::string& out, const Column& c, const Variant& v);
// The parts of a key joined into one map key.
std::string joinKey(const std::vector<std::string>& parts);
// "(?, ?, ?)" for n values.
std::string placeholders(std::size_t n);
// "A, B" (each name followed by `suffix`).
std::string listOf(const std::vector<std::string>& names, const std::string& suffix = "");
// "A = ? AND B = ?"
std::string conditions(const std::vector<std::string>& names);
// Blanks and tabs taken off both ends.
std::string trim(const std::string& s);

}  // namespace admin::importing
