#pragma once
// ColumnTable: rows of typed cells stored by column, the compact form of a
// large record set (a product list of 100,000 rows). Per field a Column of
// plain values with a null mask: doubles, 64-bit integers, booleans,
// datetimes, and strings as indexes into the table's StringPool, so a text
// that repeats is stored once. A column whose cells all hold one value (a
// per-item constant) stores it once until a different value is written.
//
// Copies are cheap: columns and the pool are shared between copies and
// copied on the first write to a shared one (copy on write). Not
// thread-safe: a table and its copies are used by one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/Variant.h"

namespace platform::data {

enum class FieldType;
using Row = std::vector<Variant>;

// Distinct strings, each stored once; an index names one.
class StringPool {
 public:
  // The index of `s`, added when it is new.
  std::uint32_t intern(std::string_view s);
  // REQUIRES: index < size().
  std::string_view at(std::uint32_t index) const {
    return std::string_view(bytes_).substr(starts_[index], starts_[index + 1] - starts_[index]);
  }
  std::size_t size() const { return starts_.size() - 1; }

 private:
  void grow();
  std::string bytes_;                   // the strings back to back
  std::vector<std::size_t> starts_{0};  // string i is bytes_[starts_[i], starts_[i+1])
  // Open-addressing hash: the string's hash in the high half, index + 1 in
  // the low one, 0 free. A probe compares hashes before texts, and growing
  // needs no text: most strings of a large reply are new, and their texts
  // lie all over bytes_.
  std::vector<std::uint64_t> slots_;
};

class Column {
 public:
  explicit Column(FieldType type);

  FieldType type() const { return type_; }
  std::size_t size() const { return size_; }
  // Every cell holds one value, stored once.
  bool constant() const { return constant_; }

  // REQUIRES: row < size().
  bool isNull(std::size_t row) const { return constant_ ? constNull_ : !nulls_.empty() && nulls_[row]; }
  Variant get(std::size_t row, const StringPool& pool) const;
  // A string cell's text without a copy. REQUIRES: a String column, the cell
  // not Null.
  std::string_view stringAt(std::size_t row, const StringPool& pool) const;

  // REQUIRES for the Variant forms: value Null or of the column's kind (a
  // Float column also takes an Integer).
  void append(const Variant& value, StringPool& pool);
  void set(std::size_t row, const Variant& value, StringPool& pool);
  // Typed appends, for decoders; each REQUIRES the column's type.
  void appendNull();
  void appendFloat(double value) { push(value, false); }
  void appendInteger(std::int64_t value) { push(value, false); }
  void appendBoolean(bool value) { push(static_cast<std::uint8_t>(value), false); }
  void appendDateTime(const DateTime& value) { push(value, false); }
  void appendString(std::uint32_t poolIndex) { push(poolIndex, false); }
  void popBack();
  void reserve(std::size_t rows);

  // A new column of the cells at `rows`, in that order.
  Column gather(const std::vector<std::uint32_t>& rows) const;

 private:
  template <class T>
  void push(const T& value, bool null);
  template <class T>
  void put(std::size_t row, const T& value, bool null);
  void materialize();

  FieldType type_;
  std::size_t size_ = 0;
  bool constant_ = true;    // data_ holds one value (none while empty)
  bool constNull_ = false;  // constant: the value is Null
  std::vector<bool> nulls_;  // not constant: empty when no cell is Null
  std::variant<std::vector<std::uint32_t>, std::vector<std::int64_t>, std::vector<double>,
               std::vector<std::uint8_t>, std::vector<DateTime>>
      data_;
};

class ColumnTable {
 public:
  ColumnTable() = default;
  explicit ColumnTable(const std::vector<FieldType>& types);

  std::size_t rowCount() const { return rows_; }
  std::size_t columnCount() const { return columns_.size(); }
  const Column& column(std::size_t c) const { return *columns_[c]; }
  const StringPool& strings() const { return *strings_; }

  // REQUIRES: valid indexes.
  Variant cell(std::size_t row, std::size_t c) const { return columns_[c]->get(row, *strings_); }
  Row row(std::size_t r) const;
  // REQUIRES: the cells Null or of their columns' kinds (see Column).
  void setCell(std::size_t row, std::size_t c, const Variant& value);
  void setRow(std::size_t row, const Row& values);
  void appendRow(const Row& values);
  void appendNullRow();
  void popRow();
  void reserve(std::size_t rows);

  // For decoders: a column and the pool to append to (copied first when
  // shared), then endRow() once every column has its cell.
  Column& mutableColumn(std::size_t c);
  StringPool& mutableStrings();
  void endRow() { ++rows_; }

  // A table of the same rows sharing this one's pool, whose column k is this
  // table's column from[k] (shared), or all Null of types[k] when from[k] is
  // negative; an Integer column going to a Float one is converted.
  ColumnTable select(const std::vector<int>& from, const std::vector<FieldType>& types) const;
  // A new table of the rows at `rows`, in that order.
  ColumnTable gather(const std::vector<std::uint32_t>& rows) const;

 private:
  std::size_t rows_ = 0;
  std::vector<std::shared_ptr<Column>> columns_;
  std::shared_ptr<StringPool> strings_ = std::make_shared<StringPool>();
};

}  // namespace platform::data
