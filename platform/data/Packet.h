#pragma once
// Packet: a record set as it travels between datasets and the server — its
// field definitions and its rows — or, with isDelta, a change set (delta).
// The wire form is in PacketCodec.h.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ColumnTable.h"
#include "platform/data/Variant.h"

namespace platform::data {

enum class FieldType { String, Integer, Float, Boolean, DateTime };

const char* fieldTypeName(FieldType t);  // "string", "float", ...
std::optional<FieldType> fieldTypeFromName(const std::string& name);

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;  // string fields: the most characters (code points) it holds
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

using Row = std::vector<Variant>;

// The rows of a plain packet: a list of rows, cells in field order; or, for
// a large record set as a reply decodes it or a dataset hands it out, a
// ColumnTable (a dataset loads one without a copy: see ClientDataSet).
// The list operations below work either way: the first that needs a Row
// lists the table's rows (once, then drops the table), a const one too; so
// a packet holding columns is for one thread (the user-interface thread of
// a client). size() and empty() never list.
class PacketRows {
 public:
  using value_type = Row;
  using iterator = std::vector<Row>::iterator;
  using const_iterator = std::vector<Row>::const_iterator;

  PacketRows() = default;
  PacketRows(std::vector<Row> rows) : rows_(std::move(rows)) {}
  PacketRows(std::initializer_list<Row> rows) : rows_(rows) {}
  explicit PacketRows(ColumnTable columns) : columns_(std::move(columns)), byColumn_(true) {}

  // The table, while the rows are held by column; nullptr once listed.
  const ColumnTable* columns() const { return byColumn_ ? &columns_ : nullptr; }

  std::size_t size() const { return byColumn_ ? columns_.rowCount() : rows_.size(); }
  bool empty() const { return size() == 0; }

  // The rows as a list.
  const std::vector<Row>& list() const { return listed(); }
  std::vector<Row>& list() { return listed(); }
  operator const std::vector<Row>&() const { return listed(); }

  const Row& operator[](std::size_t i) const { return listed()[i]; }
  Row& operator[](std::size_t i) { return listed()[i]; }
  const Row& at(std::size_t i) const { return listed().at(i); }
  Row& at(std::size_t i) { return listed().at(i); }
  const Row& front() const { return listed().front(); }
  Row& front() { return listed().front(); }
  const Row& back() const { return listed().back(); }
  Row& back() { return listed().back(); }
  const_iterator begin() const { return listed().begin(); }
  const_iterator end() const { return listed().end(); }
  iterator begin() { return listed().begin(); }
  iterator end() { return listed().end(); }

  void push_back(const Row& r) { listed().push_back(r); }
  void push_back(Row&& r) { listed().push_back(std::move(r)); }
  template <class... A>
  Row& emplace_back(A&&... a) {
    return listed().emplace_back(std::forward<A>(a)...);
  }
  void pop_back() { listed().pop_back(); }
  void reserve(std::size_t n) { listed().reserve(n); }
  void clear() {
    rows_.clear();
    columns_ = ColumnTable();
    byColumn_ = false;
  }

  // Same rows, cell by cell, whichever way each is held.
  friend bool operator==(const PacketRows& a, const PacketRows& b) { return a.listed() == b.listed(); }

 private:
  std::vector<Row>& listed() const;

  mutable std::vector<Row> rows_;
  mutable ColumnTable columns_;
  mutable bool byColumn_ = false;
};

struct DeltaRow {
  enum class Op { Update, Delete, Insert };
  Op op = Op::Update;
  Row oldValues;  // Update, Delete: the row as last loaded or merged
  Row newValues;  // Update, Insert: the row as it is now
  friend bool operator==(const DeltaRow&, const DeltaRow&) = default;
};

struct Packet {
  std::vector<FieldDef> fields;
  PacketRows rows;  // plain packet: cells in field order
  bool isDelta = false;
  std::vector<DeltaRow> delta;  // change set: one entry per changed row

  // Index of the field with that name (exact, case-sensitive), or -1.
  int fieldIndex(const std::string& name) const;
  std::size_t recordCount() const { return isDelta ? delta.size() : rows.size(); }
  friend bool operator==(const Packet&, const Packet&) = default;
};

}  // namespace platform::data
