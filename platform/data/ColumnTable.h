#pragma once
// ColumnTable: rows of typed cells stored by column, the compact form of a
// large record set (a product list of 100,000 rows). Per field a Column of
// plain values with a null mask: doubles, 64-bit integers, booleans,
// datetimes, and strings as indexes into the table's StringPool, so a text
// that repeats is stored once. A column whose cells all hold one value (a
// per-item constant) stores it once until a different value is written. A
// float column whose values are all whole numbers of 32 bits (amounts of
// whole reais, row numbers) holds them in 4 bytes each until a value that
// is not one is written; it then holds doubles (every value kept exactly).
// A column whose cells count by a fixed step from its first (row numbers,
// the pool indexes of a column of distinct texts) stores the first and the
// step alone until a cell breaks the count.
//
// Copies are cheap: columns and the pool are shared between copies and
// copied on the first write to a shared one (copy on write). Not
// thread-safe: a table and its copies are used by one thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/data/Variant.h"

namespace platform::data {

enum class FieldType;
using Row = std::vector<Variant>;

// The cells of a column, in chunks of at most kChunk: appending never moves
// the chunks already full, so a large column grows without a copy of its
// cells and holds spare room in its last chunk only.
template <class T>
class ColumnCells {
 public:
  using value_type = T;
  static constexpr std::size_t kShift = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }

  [[gnu::always_inline]] void push_back(const T& value) {
    // The last chunk's cells are made ahead (its size is its room), so the
    // append is a store: no capacity check of a vector per cell.
    const std::size_t at = size_ & (kChunk - 1);
    if ((size_ >> kShift) == chunks_.size() || at == chunks_.back().size()) [[unlikely]]
      makeRoom();
    chunks_.back()[at] = value;  // the chunks before the last are full
    ++size_;
  }
  void pop_back() {
    --size_;
    if (size_ == (chunks_.size() - 1) << kShift) chunks_.pop_back();
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  void assign(std::size_t n, const T& value) {
    clear();
    chunks_.reserve((n + kChunk - 1) >> kShift);
    for (std::size_t left = n; left > 0;) {
      const std::size_t m = left < kChunk ? left : kChunk;
      chunks_.emplace_back(m, value);
      left -= m;
    }
    size_ = n;
  }
  // Room for `n` cells without growing the chunk list; a first chunk sized
  // for a small column.
  void reserve(std::size_t n) {
    chunks_.reserve((n + kChunk - 1) >> kShift);
    if (size_ == 0 && n > 0) {
      if (chunks_.empty()) chunks_.emplace_back();
      const std::size_t room = n < kChunk ? n : kChunk;
      if (chunks_.front().size() < room) chunks_.front().resize(room);
    }
  }

 private:
  void makeRoom() {
    if ((size_ >> kShift) == chunks_.size()) {
      // A chunk after the first is filled: sized once, not doubled.
      chunks_.emplace_back(chunks_.empty() ? std::size_t{4} : kChunk);
    } else {
      // A short last chunk (a small column's first, or the last assign()
      // made) doubles up to a chunk.
      std::vector<T>& last = chunks_.back();
      const std::size_t room = last.size() * 2;
      last.resize(room < 4 ? 4 : room > kChunk ? kChunk : room);
    }
  }

  std::vector<std::vector<T>> chunks_;
  std::size_t size_ = 0;
};

// Distinct strings, each stored once; an index names one. The texts lie
// back to back in blocks that are filled and never moved, so the pool grows
// without copying its texts or holding spare room beyond the last block.
class StringPool {
 public:
  // The index of `s`, added when it is new. Throws DataError for a text of
  // 4 GiB or more.
  std::uint32_t intern(std::string_view s);
  // Adds `s` as a string of its own without looking for it first: for a
  // text that is most likely new (the next cell of a column whose texts
  // were all new so far), whose lookup would cost more than it saves. The
  // pool may then hold a text twice; intern() finds one of them.
  std::uint32_t add(std::string_view s);
  // REQUIRES: index < size().
  std::string_view at(std::uint32_t index) const {
    const std::size_t b = blockOf(index);
    const std::string& block = blocks_[b];
    if (block.size() > kBlockBytes) return block;  // a long text alone in its block
    const std::uint32_t begin = index == blockFirst_[b] ? 0 : ends_[index - 1];
    return std::string_view(block.data() + begin, ends_[index] - begin);
  }
  std::size_t size() const { return ends_.size(); }
  // The text add() has just added, of `length` bytes, without looking up
  // its block. REQUIRES: the last call to change the pool was add() of a
  // text of that length.
  std::string_view justAdded(std::size_t length) const {
    const std::string& block = blocks_.back();
    return std::string_view(block.data() + block.size() - length, length);
  }

 private:
  // The block holding string `index`: the last one whose first string is
  // at or before it (the last block, most often, while a reply is read).
  std::size_t blockOf(std::uint32_t index) const {
    if (index >= blockFirst_.back()) return blockFirst_.size() - 1;
    return static_cast<std::size_t>(std::upper_bound(blockFirst_.begin(), blockFirst_.end(), index) -
                                    blockFirst_.begin()) -
           1;
  }
  void grow();

  // The most bytes of a block of texts, so that a text's end in it fits 16
  // bits; a longer text gets a block of its own.
  static constexpr std::size_t kBlockBytes = 65535;

  // String i is blocks_[b][ends_[i - 1], ends_[i]), or [0, ends_[i]) when it
  // is the block's first (blockFirst_[b] == i), or the whole block when the
  // block holds more than kBlockBytes (its one text); strings go into the
  // last block only, so the strings of a block are consecutive.
  std::vector<std::string> blocks_;
  std::vector<std::uint32_t> blockFirst_;
  ColumnCells<std::uint16_t> ends_;  // in chunks, as cells are: no copy on growing
  // Open-addressing hash of 2^k slots, 0 free. A slot holds index + 1 in its
  // low k bits and, above them, the text's hash bits above its low k (which
  // chose the home slot): a probe compares those before it reads a text, so
  // a lookup of a new string (most strings of a large reply) touches the
  // slots alone. Growing hashes the texts again, reading them in order.
  std::vector<std::uint32_t> slots_;
  std::uint32_t indexMask_ = 0;  // 2^k - 1
  std::size_t hashed_ = 0;       // strings in slots_ (those added since are not)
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
  // Cell i holds the first cell's value + i * a step, stored once.
  bool counting() const { return counting_; }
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
  [[gnu::always_inline]] void appendFloat(double value) {
    if (holdsWhole()) {
      std::int32_t w;
      if (toWhole(value, w)) return pushValue(w);
      widen();
    }
    pushValue(value);
  }
  // appendFloat of a whole number of 32 bits, known to be one.
  [[gnu::always_inline]] void appendWholeFloat(std::int32_t value) {
    if (holdsWhole()) return pushValue(value);
    pushValue(static_cast<double>(value));
  }
  [[gnu::always_inline]] void appendInteger(std::int64_t value) { pushValue(value); }
  void appendBoolean(bool value) { pushValue(static_cast<std::uint8_t>(value)); }
  void appendDateTime(const DateTime& value) { pushValue(value); }
  [[gnu::always_inline]] void appendString(std::uint32_t poolIndex) { pushValue(poolIndex); }
  void popBack();
  void reserve(std::size_t rows);

  // A new column of the cells at `rows`, in that order.
  Column gather(const std::vector<std::uint32_t>& rows) const;

 private:
  // A float column holding whole numbers in 32 bits.
  bool holdsWhole() const { return data_.index() == kWholeIndex; }
  // Whether `value` is a whole number of 32 bits, into `w`: -0.0 and NaN
  // are not.
  [[gnu::always_inline]] static bool toWhole(double value, std::int32_t& w) {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) return false;
    w = static_cast<std::int32_t>(value);
    return static_cast<double>(w) == value && (w != 0 || !std::signbit(value));
  }
  // The column's whole numbers become doubles.
  void widen();
  // The cells of a counting column, stored one by one.
  void stopCounting();
  // The value of cell `row` of cells `v` in any mode.
  template <class V>
  typename V::value_type valueAt(const V& v, std::size_t row) const {
    using T = typename V::value_type;
    if (constant_) return v[0];
    if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
      if (counting_) return static_cast<T>(static_cast<std::int64_t>(v[0]) + static_cast<std::int64_t>(row) * step_);
    }
    return v[row];
  }
  template <class T>
  void push(const T& value, bool null);
  // A cell that is not Null: straight to the cells of a column that holds
  // no Null and is no constant (most cells of a large reply).
  template <class T>
  [[gnu::always_inline]] void pushValue(const T& value) {
    if (auto* cells = std::get_if<ColumnCells<T>>(&data_)) {
      if (!constant_ && !counting_ && nulls_.empty()) {
        cells->push_back(value);
        ++size_;
        return;
      }
      // The next of a counting column (row numbers, distinct texts).
      if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
        if (counting_ && static_cast<std::int64_t>(value) - static_cast<std::int64_t>((*cells)[0]) ==
                             static_cast<std::int64_t>(size_) * step_) {
          ++size_;
          return;
        }
      }
      // The same value again down a constant column (a per-item code).
      if (constant_ && size_ > 0 && !constNull_ && (*cells)[0] == value && !std::is_floating_point_v<T>) {
        ++size_;
        return;
      }
    }
    push(value, false);
  }
  template <class T>
  void put(std::size_t row, const T& value, bool null);
  void materialize();

  FieldType type_;
  std::size_t size_ = 0;
  bool constant_ = true;    // data_ holds one value (none while empty)
  bool constNull_ = false;  // constant: the value is Null
  bool counting_ = false;   // not constant: data_ holds the first value, cell i is it + i * step_ (no Null)
  std::int64_t step_ = 0;
  std::vector<bool> nulls_;  // not constant: empty when no cell is Null
  std::variant<ColumnCells<std::uint32_t>, ColumnCells<std::int64_t>, ColumnCells<double>, ColumnCells<std::uint8_t>,
               ColumnCells<DateTime>, ColumnCells<std::int32_t>>
      data_;
  static constexpr std::size_t kWholeIndex = 5;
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
