/*
 * Renders the delta rows of a packet as one line of text, in packet order and separated by spaces.
 * Each entry names the operation, then the key cell and, for an update, the cells whose old and
 * new values differ.
 */
#include "platform/data/ClientDataSet.h"

namespace platform::data {

namespace {

std::string cellText(const Variant& v) { return v.isNull() ? "null" : v.toString(); }

}  // namespace

std::string DescribeDelta(const Packet& delta, const std::string& keyField) {
  const int key = delta.fieldIndex(keyField);
  std::string out;
  for (const DeltaRow& d : delta.delta) {
    // An update is identified by its key before the change, so changing ID from 7 to 8 gives
    // "update(ID=7,ID 7->8)".
    const Row& keyRow = d.op == DeltaRow::Op::Insert ? d.newValues : d.oldValues;
    std::string items;
    auto add = [&](const std::string& s) {
      if (!items.empty()) items += ',';
      items += s;
    };
    if (key >= 0 && static_cast<std::size_t>(key) < keyRow.size())
      add(keyField + "=" + cellText(keyRow[static_cast<std::size_t>(key)]));
    if (d.op == DeltaRow::Op::Update) {
      for (std::size_t i = 0; i < delta.fields.size(); ++i) {
        // A row shorter than the field list counts as Null in its missing cells.
        const Variant& o = i < d.oldValues.size() ? d.oldValues[i] : Variant();
        const Variant& n = i < d.newValues.size() ? d.newValues[i] : Variant();
        if (!(o == n)) add(delta.fields[i].name + " " + cellText(o) + "->" + cellText(n));
      }
    }
    const char* op = d.op == DeltaRow::Op::Update ? "update" : d.op == DeltaRow::Op::Delete ? "delete" : "insert";
    if (!out.empty()) out += ' ';
    out += std::string(op) + "(" + items + ")";
  }
  return out;
}

}  // namespace platform::data
