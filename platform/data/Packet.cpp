/*
 * Translates field types to and from the names used on the wire, turns rows held by column into a
 * list on first need, and finds fields by name; a type added to one name function must be added to
 * the other.
 */
#include "platform/data/Packet.h"

namespace platform::data {

const char* fieldTypeName(FieldType t) {
  switch (t) {
    case FieldType::String: return "string";
    case FieldType::Integer: return "integer";
    case FieldType::Float: return "float";
    case FieldType::Boolean: return "boolean";
    case FieldType::DateTime: return "datetime";
  }
  return "?";
}

std::optional<FieldType> fieldTypeFromName(const std::string& n) {
  if (n == "string") return FieldType::String;
  if (n == "integer") return FieldType::Integer;
  if (n == "float") return FieldType::Float;
  if (n == "boolean") return FieldType::Boolean;
  if (n == "datetime") return FieldType::DateTime;
  return std::nullopt;
}

// Rows are built before the table is replaced, so afterwards columns() gives nullptr and pointers
// taken from it earlier see an empty table.
std::vector<Row>& PacketRows::listed() const {
  if (byColumn_) {
    rows_.clear();
    rows_.reserve(columns_.rowCount());
    for (std::size_t r = 0; r < columns_.rowCount(); ++r) rows_.push_back(columns_.row(r));
    columns_ = ColumnTable();
    byColumn_ = false;
  }
  return rows_;
}

int Packet::fieldIndex(const std::string& name) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace platform::data
