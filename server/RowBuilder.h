#pragma once
// RowBuilder: one row of a reply packet, its cells set by field name over the
// packet's field list, so that the order of the cells is the list's and no
// second list must follow it. Names resolve to positions once (position());
// the per-row work is a plain store.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/data/Packet.h"

namespace server {

// The fields of reply packets.
inline platform::data::FieldDef stringField(const char* name, int size) {
  return {name, platform::data::FieldType::String, size};
}
inline platform::data::FieldDef floatField(const char* name) { return {name, platform::data::FieldType::Float, 0}; }
inline platform::data::FieldDef dateTimeField(const char* name) {
  return {name, platform::data::FieldType::DateTime, 0};
}

class RowBuilder {
 public:
  explicit RowBuilder(const std::vector<platform::data::FieldDef>& fields);

  // The position of `name` in the field list; std::logic_error for a name
  // the list does not hold.
  std::size_t position(std::string_view name) const;

  RowBuilder& set(std::string_view name, platform::data::Variant value) {
    return set(position(name), std::move(value));
  }
  RowBuilder& set(std::size_t position, platform::data::Variant value);

  // The row, in the order of the field list; std::logic_error when a field
  // was left unset. The builder is empty again afterwards.
  platform::data::Row take();

 private:
  const std::vector<platform::data::FieldDef>& fields_;
  platform::data::Row row_;
  std::vector<bool> set_;
  std::size_t count_ = 0;
};

}  // namespace server
