/*
 * Stores rows as typed columns, with the texts of all string columns kept in one pool and the
 * cells holding pool indexes. A Column can keep a single value for all rows, or a first value and
 * a step for 32-bit cells, and falls back to one cell per row when a value fits neither form.
 * Float cells stay 32-bit whole numbers until a value needs a double. Tables share columns and
 * pool by pointer, and cell writes go through mutableColumn() and mutableStrings(), which copy
 * whatever another table still holds.
 */
#include "platform/data/ColumnTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "platform/data/DataError.h"
#include "platform/data/Packet.h"

namespace platform::data {

// --- StringPool ----------------------------------------------------------------

namespace {


std::uint32_t textHash(std::string_view s) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(s)); }

}  // namespace

// Returns the index of s, adding it when absent. A used slot holds index + 1 in its low bits and
// the hash's remaining high bits above them; the + 1 keeps 0 free to mean an empty slot. With 64
// slots the 43rd string triggers growth, because 43 * 3 exceeds 64 * 2.
std::uint32_t StringPool::intern(std::string_view s) {
  // At most two thirds of the slots in use, so that probes stay short; and
  // room in a slot's low bits for the index of a new string.
  if ((hashed_ + 1) * 3 > slots_.size() * 2 || size() + 1 > indexMask_) grow();
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t hash = textHash(s);
  const std::uint32_t tag = hash & ~indexMask_;
  for (std::size_t h = hash & mask;; h = (h + 1) & mask) {
    const std::uint32_t slot = slots_[h];
    if (slot == 0) {
      const std::uint32_t index = add(s);
      slots_[h] = tag | (index + 1);
      ++hashed_;
      return index;
    }
    // The high bits filter out most other strings without reading their text; only the comparison
    // decides. The probe ends because some slots are always empty.
    if ((slot & ~indexMask_) == tag) {
      const std::uint32_t index = (slot & indexMask_) - 1;
      if (at(index) == s) return index;
    }
  }
}

// Appends without looking for an equal text; intern() does that lookup.
std::uint32_t StringPool::add(std::string_view s) {
  if (s.size() > UINT32_MAX - 1 || size() >= UINT32_MAX - 1)
    throw DataError("texto grande demais para o conjunto de dados");
  const auto index = static_cast<std::uint32_t>(size());
  // A new block when the last one is full or holds a long text; a long text
  // gets a block of its own, sized for it.
  if (blocks_.empty() || blocks_.back().size() > kBlockBytes || kBlockBytes - blocks_.back().size() < s.size()) {
    blocks_.emplace_back();
    // The full capacity is reserved at once, so later appends never move the texts already in the
    // block.
    blocks_.back().reserve(std::max(kBlockBytes, s.size()));
    blockFirst_.push_back(index);
  }
  std::string& block = blocks_.back();
  block.append(s);
  // A long text's block is the text: its end is not read.
  ends_.push_back(static_cast<std::uint16_t>(block.size() > kBlockBytes ? 0 : block.size()));
  return index;
}

// Builds a larger slot array aside and then swaps it in. The hashes are computed again from the
// texts, because a slot keeps only the hash's high bits and the boundary between hash and index
// moves with the size.
void StringPool::grow() {
  // Every string goes into the new slots, those added without a lookup too.
  const std::size_t n = size();
  // Doubling may have to repeat when many strings were added without a lookup: 200 strings with 64
  // slots try 128 and 256 before 512 satisfies the two-thirds rule.
  std::size_t count = slots_.empty() ? 64 : slots_.size() * 2;
  while ((n + 1) * 3 > count * 2) count *= 2;
  std::vector<std::uint32_t> slots(count, 0);
  const std::size_t mask = slots.size() - 1;
  const auto indexMask = static_cast<std::uint32_t>(std::min<std::size_t>(mask, UINT32_MAX));
  // The texts in order, block by block: read one after the other.
  for (std::size_t b = 0, i = 0; b < blocks_.size(); ++b) {
    const std::size_t next = b + 1 < blocks_.size() ? blockFirst_[b + 1] : n;
    const std::string& block = blocks_[b];
    const char* text = block.data();
    const bool alone = block.size() > kBlockBytes;
    // Ends are offsets within a block, so the start returns to 0 for each block and then follows
    // the previous end.
    std::uint32_t begin = 0;
    for (; i < next; ++i) {
      const std::uint32_t end = alone ? static_cast<std::uint32_t>(block.size()) : ends_[i];
      const std::uint32_t hash = textHash(std::string_view(text + begin, end - begin));
      begin = end;
      std::size_t h = hash & mask;
      while (slots[h] != 0) h = (h + 1) & mask;
      slots[h] = (hash & ~indexMask) | static_cast<std::uint32_t>(i + 1);
    }
  }
  slots_ = std::move(slots);
  indexMask_ = indexMask;
  hashed_ = n;
}

// --- Column --------------------------------------------------------------------

namespace {

// Bitwise for doubles, so that -0.0 stays itself in a constant column.
template <class T>
bool same(const T& a, const T& b) {
  // A NaN also equals itself this way, so a column filled with one NaN pattern can stay constant.
  if constexpr (std::is_same_v<T, double>) return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  else return a == b;
}

template <class T>
ColumnCells<T>& cells(auto& data) {
  return std::get<ColumnCells<T>>(data);
}

}  // namespace

Column::Column(FieldType type) : type_(type) {
  switch (type) {
    case FieldType::String: data_.emplace<ColumnCells<std::uint32_t>>(); break;
    case FieldType::Integer: data_.emplace<ColumnCells<std::int64_t>>(); break;
    // Float starts out with 32-bit whole cells; widen() replaces them with doubles.
    case FieldType::Float: data_.emplace<ColumnCells<std::int32_t>>(); break;
    case FieldType::Boolean: data_.emplace<ColumnCells<std::uint8_t>>(); break;
    case FieldType::DateTime: data_.emplace<ColumnCells<DateTime>>(); break;
  }
}

// Writes out the cells a counting column only implies: first value 5, step 2 and 4 rows become 5,
// 7, 9, 11. No null flags are needed, since a null never joins a counting column.
void Column::stopCounting() {
  if (!counting_) return;
  counting_ = false;
  std::visit(
      [&](auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
          const auto first = static_cast<std::int64_t>(v[0]);
          v.clear();
          v.reserve(size_);
          for (std::size_t i = 0; i < size_; ++i)
            v.push_back(static_cast<T>(first + static_cast<std::int64_t>(i) * step_));
        }
      },
      data_);
}

// Counting has to end first, because double cells do not count. A constant column stays constant:
// only its one stored cell is converted.
void Column::widen() {
  stopCounting();
  const auto& whole = cells<std::int32_t>(data_);
  ColumnCells<double> real;
  const std::size_t n = whole.size();
  real.reserve(n);
  for (std::size_t i = 0; i < n; ++i) real.push_back(static_cast<double>(whole[i]));
  data_ = std::move(real);
}

// Turns a constant column into one with a cell for each row, and into all-true null flags when the
// constant was Null. Callers need this before they write a cell that differs.
void Column::materialize() {
  if (!constant_) return;
  constant_ = false;
  std::visit(
      [&](auto& v) {
        if (v.empty()) return;
        // Copied out first, because assign() replaces the very cell it comes from.
        const auto value = v[0];
        v.assign(size_, value);
      },
      data_);
  if (constNull_ && size_ > 0) nulls_.assign(size_, true);
  else nulls_.clear();
  constNull_ = false;
}

// Whether `value` is `first` + n * `step`, for the cells that count (32
// bits: no product or difference overflows 64).
template <class T>
bool counts(const T& first, const T& value, std::size_t n, std::int64_t step) {
  // For a first value of 10 and a step of 2, row 3 counts only when its value is 16.
  if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>)
    return static_cast<std::int64_t>(value) - static_cast<std::int64_t>(first) == static_cast<std::int64_t>(n) * step;
  else return false;
}

// The step from `first` to `second` for the cells that count; 0: none. At
// most 2^20 either way, so that a cell's offset (its row times the step)
// stays far inside 64 bits.
template <class T>
std::int64_t stepOf(const T& first, const T& second) {
  if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
    const std::int64_t step = static_cast<std::int64_t>(second) - static_cast<std::int64_t>(first);
    // Equal values also give 0, which leaves them to the constant form.
    return step >= -(1 << 20) && step <= (1 << 20) ? step : 0;
  } else {
    return 0;
  }
}

template <class T>
void Column::push(const T& value, bool null) {
  // The forms are tried from the smallest up. In 32-bit cells, 7, 7, 7 keeps one cell; 10, 11, 12
  // turns to counting at the second value with step 1; a following 20 writes out all cells and is
  // then appended.
  auto& v = cells<T>(data_);
  if (counting_) {
    if (!null && counts(v[0], value, size_, step_)) {
      ++size_;
      return;
    }
    stopCounting();
  }
  if (constant_) {
    if (size_ == 0) {
      v.assign(1, null ? T{} : value);
      constNull_ = null;
      ++size_;
      return;
    }
    if (constNull_ == null && (null || same(v[0], value))) {
      ++size_;
      return;
    }
    // Counting can start only at the second row, while the single stored cell is also the first
    // row. 10, 10, 11 therefore goes straight to plain cells.
    if (size_ == 1 && !constNull_ && !null && stepOf(v[0], value) != 0) {
      constant_ = false;
      counting_ = true;
      step_ = stepOf(v[0], value);
      ++size_;
      return;
    }
    materialize();
  }
  v.push_back(null ? T{} : value);
  if (null) {
    // nulls_ is either empty, meaning no nulls, or has one flag per row. The first null fills in
    // false for the rows before it.
    if (nulls_.empty()) nulls_.assign(size_, false);
    nulls_.push_back(true);
  } else if (!nulls_.empty()) {
    nulls_.push_back(false);
  }
  ++size_;
}

template <class T>
void Column::put(std::size_t row, const T& value, bool null) {
  // Writing the value a compact column already implies returns early and keeps it compact. Any
  // other value expands the column first, as v[row] exists only in the plain form; a constant of
  // one row is just overwritten.
  auto& v = cells<T>(data_);
  if (counting_) {
    if (!null && counts(v[0], value, row, step_)) return;
    stopCounting();
  }
  if (constant_) {
    if (constNull_ == null && (null || same(v[0], value))) return;
    if (size_ == 1) {
      v[0] = null ? T{} : value;
      constNull_ = null;
      return;
    }
    materialize();
  }
  v[row] = null ? T{} : value;
  if (null) {
    if (nulls_.empty()) nulls_.assign(size_, false);
    nulls_[row] = true;
  } else if (!nulls_.empty()) {
    nulls_[row] = false;
  }
}

void Column::appendNull() {
  // The cell type comes from what the column holds now, as a Float column may have either whole or
  // double cells.
  std::visit([&](auto& v) { push(typename std::decay_t<decltype(v)>::value_type{}, true); }, data_);
}

void Column::append(const Variant& value, StringPool& pool) {
  if (value.isNull()) {
    appendNull();
    return;
  }
  switch (type_) {
    // Requires a String value, since the pointer is not checked; the column keeps only the pool
    // index.
    case FieldType::String: push(pool.intern(*value.stringIf()), false); return;
    case FieldType::Integer: push(value.toInt(), false); return;
    case FieldType::Float: appendFloat(value.toFloat()); return;
    case FieldType::Boolean: push(static_cast<std::uint8_t>(value.toBool()), false); return;
    case FieldType::DateTime: push(value.toDateTime(), false); return;
  }
}

void Column::set(std::size_t row, const Variant& value, StringPool& pool) {
  const bool null = value.isNull();
  switch (type_) {
    case FieldType::String: put(row, null ? 0u : pool.intern(*value.stringIf()), null); return;
    case FieldType::Integer: put(row, null ? 0 : value.toInt(), null); return;
    case FieldType::Float: {
      const double d = null ? 0.0 : value.toFloat();
      // Whole cells are kept as long as the new value fits. Setting 2.5 among 1, 2, 3 first
      // converts every cell to double, and the write then falls through to the double case.
      if (holdsWhole()) {
        std::int32_t w;
        if (toWhole(d, w)) return put(row, w, null);
        widen();
      }
      put(row, d, null);
      return;
    }
    case FieldType::Boolean: put(row, static_cast<std::uint8_t>(!null && value.toBool()), null); return;
    case FieldType::DateTime: put(row, null ? DateTime{} : value.toDateTime(), null); return;
  }
}

Variant Column::get(std::size_t row, const StringPool& pool) const {
  if (isNull(row)) return Variant();
  switch (type_) {
    case FieldType::String: return Variant(std::string(stringAt(row, pool)));
    case FieldType::Integer: return Variant(valueAt(std::get<ColumnCells<std::int64_t>>(data_), row));
    case FieldType::Float:
      // Whole cells are read back as double, so callers cannot tell which form the column uses.
      if (holdsWhole()) return Variant(static_cast<double>(valueAt(std::get<ColumnCells<std::int32_t>>(data_), row)));
      return Variant(valueAt(std::get<ColumnCells<double>>(data_), row));
    case FieldType::Boolean: return Variant(valueAt(std::get<ColumnCells<std::uint8_t>>(data_), row) != 0);
    case FieldType::DateTime: return Variant(valueAt(std::get<ColumnCells<DateTime>>(data_), row));
  }
  return Variant();
}

std::string_view Column::stringAt(std::size_t row, const StringPool& pool) const {
  return pool.at(valueAt(std::get<ColumnCells<std::uint32_t>>(data_), row));
}

void Column::popBack() {
  if (size_ == 0) return;
  --size_;
  if (counting_) {
    // push() picks a step only from a constant of one row, so this lets a new one be found: after
    // 10, 11 loses its last row, adding 15 gives step 5.
    if (size_ <= 1) {  // one value (or none) left: a constant again
      counting_ = false;
      constant_ = true;
      if (size_ == 0) std::visit([](auto& v) { v.clear(); }, data_);
    }
    return;
  }
  if (constant_) {
    if (size_ == 0) std::visit([](auto& v) { v.clear(); }, data_);
    return;
  }
  std::visit([](auto& v) { v.pop_back(); }, data_);
  if (!nulls_.empty()) nulls_.pop_back();
}

void Column::reserve(std::size_t rows) {
  // Constant and counting columns keep one cell however many rows they have, so room for more
  // would be wasted.
  if (!constant_ && !counting_) std::visit([&](auto& v) { v.reserve(rows); }, data_);
}

// Row i of the result is row rows[i] of this column. A constant only changes its row count;
// anything else, counting included, becomes plain cells.
Column Column::gather(const std::vector<std::uint32_t>& rows) const {
  Column out(type_);
  out.size_ = rows.size();
  if (constant_) {
    out.constNull_ = constNull_;
    // An empty result must hold no cell, as push() expects for a column of no rows.
    if (!rows.empty()) out.data_ = data_;
    return out;
  }
  out.constant_ = false;
  std::visit(
      [&](const auto& v) {
        // The destination takes the source's cell type, so a widened Float column stays double.
        auto& dst = out.data_.template emplace<std::decay_t<decltype(v)>>();
        dst.reserve(rows.size());
        for (std::uint32_t r : rows) dst.push_back(valueAt(v, r));
      },
      data_);
  if (!nulls_.empty()) {
    out.nulls_.reserve(rows.size());
    for (std::uint32_t r : rows) out.nulls_.push_back(nulls_[r]);
  }
  return out;
}

// --- ColumnTable ---------------------------------------------------------------

ColumnTable::ColumnTable(const std::vector<FieldType>& types) {
  columns_.reserve(types.size());
  for (FieldType t : types) columns_.push_back(std::make_shared<Column>(t));
}

// Copies just this column when another table shares it, leaving the others shared. The reference
// should be fetched for each write: once the table is shared again, an old one would write into
// both.
Column& ColumnTable::mutableColumn(std::size_t c) {
  auto& col = columns_[c];
  if (col.use_count() > 1) col = std::make_shared<Column>(*col);
  return *col;
}

// A copied pool keeps every index, so string columns stay valid without being touched.
StringPool& ColumnTable::mutableStrings() {
  if (strings_.use_count() > 1) strings_ = std::make_shared<StringPool>(*strings_);
  return *strings_;
}

Row ColumnTable::row(std::size_t r) const {
  Row out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c->get(r, *strings_));
  return out;
}

void ColumnTable::setCell(std::size_t row, std::size_t c, const Variant& value) {
  // An unchanged cell neither copies a shared column nor adds to the pool.
  if (columns_[c]->get(row, *strings_) == value) return;
  if (columns_[c]->type() == FieldType::String && !value.isNull()) {
    StringPool& pool = mutableStrings();
    mutableColumn(c).set(row, value, pool);
  } else {
    // The pool is passed only because set() asks for it; no text is added on this path, so a
    // shared pool needs no copy.
    mutableColumn(c).set(row, value, *strings_);
  }
}

void ColumnTable::setRow(std::size_t row, const Row& values) {
  // `values` needs a cell for every column. Going through setCell() means that restoring a row
  // copies only the shared columns whose value really differs.
  for (std::size_t c = 0; c < columns_.size(); ++c) setCell(row, c, values[c]);
}

void ColumnTable::appendRow(const Row& values) {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c]->type() == FieldType::String && !values[c].isNull()) {
      StringPool& pool = mutableStrings();
      mutableColumn(c).append(values[c], pool);
    } else {
      mutableColumn(c).append(values[c], *strings_);
    }
  }
  // Counted last, once every column has received its cell.
  ++rows_;
}

void ColumnTable::appendNullRow() {
  for (std::size_t c = 0; c < columns_.size(); ++c) mutableColumn(c).appendNull();
  ++rows_;
}

void ColumnTable::popRow() {
  if (rows_ == 0) return;
  // Texts the row used stay in the pool; only the cells go.
  for (std::size_t c = 0; c < columns_.size(); ++c) mutableColumn(c).popBack();
  --rows_;
}

void ColumnTable::reserve(std::size_t rows) {
  for (std::size_t c = 0; c < columns_.size(); ++c) mutableColumn(c).reserve(rows);
}

// Column k of the result is column from[k] of this table, or all Null for -1. Matching types share
// the column itself, so nothing is copied for them, and the pool is shared because those columns
// hold indexes into it.
ColumnTable ColumnTable::select(const std::vector<int>& from, const std::vector<FieldType>& types) const {
  ColumnTable out;
  out.rows_ = rows_;
  out.strings_ = strings_;
  out.columns_.reserve(types.size());
  for (std::size_t k = 0; k < types.size(); ++k) {
    if (from[k] < 0) {
      auto col = std::make_shared<Column>(types[k]);
      // A column of nothing but Nulls stays constant, so it keeps one cell whatever the row count.
      for (std::size_t r = 0; r < rows_; ++r) col->appendNull();
      out.columns_.push_back(std::move(col));
      continue;
    }
    const auto& src = columns_[static_cast<std::size_t>(from[k])];
    if (src->type() == types[k]) {
      out.columns_.push_back(src);
      continue;
    }
    auto col = std::make_shared<Column>(types[k]);
    col->reserve(rows_);
    // SetData() lets one conversion through, Integer to Float, which adds nothing to the shared
    // pool.
    for (std::size_t r = 0; r < rows_; ++r) col->append(src->get(r, *strings_), *out.strings_);
    out.columns_.push_back(std::move(col));
  }
  return out;
}

// Gathering rows 3 and 0 gives a table of two rows in that order; each index must be below the row
// count. The pool is shared whole, including texts the chosen rows do not use.
ColumnTable ColumnTable::gather(const std::vector<std::uint32_t>& rows) const {
  ColumnTable out;
  out.rows_ = rows.size();
  out.strings_ = strings_;
  out.columns_.reserve(columns_.size());
  for (const auto& c : columns_) out.columns_.push_back(std::make_shared<Column>(c->gather(rows)));
  return out;
}

}  // namespace platform::data
