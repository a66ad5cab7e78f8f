/*
 * Copies rows into flat arrays, then replays them through sorted row numbers. The constructor
 * gives each column a slot among the texts or among the numbers, and add appends one row's cells,
 * with the characters of every text going into the one string bytes_. forEach orders row numbers
 * by the key cell and passes each row on as a View, which finds its cells by row and slot. Cells
 * refer to bytes_ by offset and not by pointer, so growth of the string does not break them.
 */
#include "server/TextOrderedRows.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>

namespace server {

class TextOrderedRows::View final : public RowView {
 public:
  View(const TextOrderedRows& rows, std::size_t row) : rows_(rows), row_(row) {}
  int columns() const override { return static_cast<int>(rows_.textColumns_.size()); }
  bool isNull(int c) const override {
    // Null is kept for text columns only; a number column holds what the source row's real() gave
    // and never reports Null.
    return rows_.textColumns_[static_cast<std::size_t>(c)] && cell(c).size == kNull;
  }
  // A column is held as what it was read as; read as the other, it is
  // converted as the statement's own view would (a text that is no number
  // is 0).
  double real(int c) const override {
    if (!rows_.textColumns_[static_cast<std::size_t>(c)])
      return rows_.numberCells_[row_ * static_cast<std::size_t>(rows_.numbers_) + slot(c)];
    const std::string_view s = rows_.textOf(row_, c);
    double d = 0;
    // A leading number is enough: "12abc" gives 12, while an empty or Null text gives 0.
    if (std::from_chars(s.data(), s.data() + s.size(), d).ec != std::errc()) return 0;
    return d;
  }
  std::string_view text(int c) const override {
    if (rows_.textColumns_[static_cast<std::size_t>(c)]) return rows_.textOf(row_, c);
    // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of
    // room. The view returned points into scratch_ and holds until the next number is read as text
    // from this View.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, real(c));
    scratch_.assign(buf, r.ptr);
    return scratch_;
  }

 private:
  std::size_t slot(int c) const { return static_cast<std::size_t>(rows_.slot_[static_cast<std::size_t>(c)]); }
  const Text& cell(int c) const { return rows_.textCells_[row_ * static_cast<std::size_t>(rows_.texts_) + slot(c)]; }

  const TextOrderedRows& rows_;
  std::size_t row_;
  mutable std::string scratch_;
};

TextOrderedRows::TextOrderedRows(std::vector<bool> textColumns, int keyColumn)
    : textColumns_(std::move(textColumns)), key_(keyColumn) {
  // For columns text, number, text the slots are 0, 0, 1 with texts_ 2 and numbers_ 1, so the
  // third column of row 5 is textCells_[5 * 2 + 1].
  for (const bool text : textColumns_) slot_.push_back(text ? texts_++ : numbers_++);
  if (key_ < 0 || key_ >= static_cast<int>(textColumns_.size()) || !textColumns_[static_cast<std::size_t>(key_)])
    throw std::logic_error("the key of ordered rows must be one of their text columns");
}

void TextOrderedRows::add(const RowView& row) {
  for (int c = 0; c < static_cast<int>(textColumns_.size()); ++c) {
    if (!textColumns_[static_cast<std::size_t>(c)]) {
      numberCells_.push_back(row.real(c));
      continue;
    }
    Text t;
    if (!row.isNull(c)) {
      const std::string_view s = row.text(c);
      // Keeps each offset and size below kNull, so the casts lose nothing and no real text is
      // taken for Null. An empty text has size 0 and stays distinct from Null.
      if (bytes_.size() + s.size() >= kNull) throw std::length_error("too many bytes of text to order");
      t.offset = static_cast<std::uint32_t>(bytes_.size());
      t.size = static_cast<std::uint32_t>(s.size());
      bytes_.append(s);
    }
    textCells_.push_back(t);
  }
  ++rows_;
}

std::string_view TextOrderedRows::textOf(std::size_t row, int column) const {
  const Text& t = textCells_[row * static_cast<std::size_t>(texts_) + static_cast<std::size_t>(slot_[static_cast<std::size_t>(column)])];
  if (t.size == kNull) return {};
  return std::string_view(bytes_).substr(t.offset, t.size);
}

void TextOrderedRows::forEach(const EachRow& each) {
  std::vector<std::uint32_t> order(rows_);
  std::iota(order.begin(), order.end(), 0u);
  const std::size_t keySlot = static_cast<std::size_t>(slot_[static_cast<std::size_t>(key_)]);
  auto key = [&](std::uint32_t row) -> const Text& { return textCells_[row * static_cast<std::size_t>(texts_) + keySlot]; };
  // A catalogue kept in order is the common case: then nothing is sorted.
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    const Text &x = key(a), &y = key(b);
    // Two Nulls are equal, so neither is less; the sort needs this to keep a valid order.
    if (x.size == kNull || y.size == kNull) return x.size == kNull && y.size != kNull;
    // char_traits<char> compares as unsigned bytes, as memcmp does.
    return std::string_view(bytes_).substr(x.offset, x.size) < std::string_view(bytes_).substr(y.offset, y.size);
  };
  if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
  // Each View is a temporary, so a number's text must be copied by a callback that wants to keep
  // it.
  for (const std::uint32_t row : order) each(View(*this, row));
}

}  // namespace server
