#pragma once
// Packet: a record set as it travels between datasets and the server — its
// field definitions and its rows — or, with isDelta, a change set (delta).
// The wire form is in PacketCodec.h.

#include <optional>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace platform::data {

enum class FieldType { String, Integer, Float, Boolean, DateTime };

const char* fieldTypeName(FieldType t);                 // "string", "float", ...
std::optional<FieldType> fieldTypeFromName(const std::string& name);

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;  // string fields: the most characters (code points) it holds
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

using Row = std::vector<Variant>;

struct DeltaRow {
  enum class Op { Update, Delete, Insert };
  Op op = Op::Update;
  Row oldValues;  // Update, Delete: the row as last loaded or merged
  Row newValues;  // Update, Insert: the row as it is now
  friend bool operator==(const DeltaRow&, const DeltaRow&) = default;
};

struct Packet {
  std::vector<FieldDef> fields;
  std::vector<Row> rows;        // plain packet: cells in field order
  bool isDelta = false;
  std::vector<DeltaRow> delta;  // change set: one entry per changed row

  // Index of the field with that name (exact, case-sensitive), or -1.
  int fieldIndex(const std::string& name) const;
  std::size_t recordCount() const { return isDelta ? delta.size() : rows.size(); }
  friend bool operator==(const Packet&, const Packet&) = default;
};

}  // namespace platform::data
