/*
 * Collects the cells of one row in field-list order, counts the distinct fields set, and hands the
 * row out only when that count matches the list.
 */
#include "server/RowBuilder.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace server {

// Keeps a reference to the list, which must outlive the builder.
RowBuilder::RowBuilder(const std::vector<platform::data::FieldDef>& fields)
    : fields_(fields), row_(fields.size()), set_(fields.size(), false) {}

std::size_t RowBuilder::position(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return i;
  throw std::logic_error("reply packet has no field " + std::string(name));
}

RowBuilder& RowBuilder::set(std::size_t position, platform::data::Variant value) {
  if (position >= fields_.size()) throw std::logic_error("reply packet field position out of range");
  // Setting a field twice replaces its value but counts once, so count_ reaches the list's size
  // only when no field is missing.
  if (!set_[position]) {
    set_[position] = true;
    ++count_;
  }
  row_[position] = std::move(value);
  return *this;
}

platform::data::Row RowBuilder::take() {
  if (count_ != fields_.size()) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!set_[i]) throw std::logic_error("reply packet field " + fields_[i].name + " left unset");
  }
  platform::data::Row out = std::exchange(row_, platform::data::Row(fields_.size()));
  set_.assign(fields_.size(), false);
  count_ = 0;
  return out;
}

}  // namespace server
