// The rows of a statement held compactly and handed out again in the order
// of one text column, compared byte by byte with Null first: the order of an
// ORDER BY on that column under SQLite's BINARY collation. SQLite sorts a
// large result on the way out by storing every row whole in its sorter; an
// order of row numbers sorted by the key alone is several times cheaper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/Database.h"

namespace server {

class TextOrderedRows {
 public:
  // `textColumns[c]`: column c is read as text (and Null), else as a number.
  TextOrderedRows(std::vector<bool> textColumns, int keyColumn);

  void add(const RowView& row);
  std::size_t size() const { return rows_; }
  // Every row held, in key order (rows of equal keys as they were added).
  void forEach(const EachRow& each);

 private:
  class View;
  static constexpr std::uint32_t kNull = UINT32_MAX;
  struct Text {
    std::uint32_t offset = 0, size = kNull;
  };

  std::string_view textOf(std::size_t row, int column) const;

  std::vector<bool> textColumns_;
  std::vector<int> slot_;  // per column: its index among texts or among numbers
  int texts_ = 0, numbers_ = 0, key_;
  std::size_t rows_ = 0;
  std::vector<Text> textCells_;
  std::vector<double> numberCells_;
  std::string bytes_;
};

}  // namespace server
