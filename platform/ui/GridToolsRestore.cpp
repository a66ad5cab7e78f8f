#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UndoStack.h"

// GridTools: an action that replaces the rows, undone as one step.
namespace platform::ui {

using platform::data::ClientDataSet;

class GridTools::RestoreCommand : public UndoCommand {
 public:
  RestoreCommand(GridTools& tools, std::string what, std::string keyField, std::vector<RowValues> rows)
      : tools_(tools), what_(std::move(what)), keyField_(std::move(keyField)), rows_(std::move(rows)) {}

  // The value cells of every row, by key (the values being typed in a row
  // under edit).
  static std::vector<RowValues> Capture(const GridTools& tools, const std::string& keyField) {
    ClientDataSet* ds = tools.DataSet();
    const platform::data::Field& key = ds->FieldByName(keyField);
    const auto cols = tools.grid_.DisplayColumns();
    std::vector<std::string> fields;
    std::vector<const platform::data::Field*> values;
    for (int c : tools.ValueColumns()) {
      fields.push_back(cols[static_cast<std::size_t>(c)].fieldName);
      values.push_back(&ds->FieldByName(fields.back()));
    }
    std::vector<RowValues> rows(static_cast<std::size_t>(ds->RecordCount()));
    for (int r = 0; r < ds->RecordCount(); ++r) {
      RowValues& v = rows[static_cast<std::size_t>(r)];
      v.key = key.ValueAt(r).toString();
      v.fields = fields;
      const bool editing = r == ds->CurrentIndex() && ds->IsEditing();
      for (const platform::data::Field* f : values) v.values.push_back(editing ? f->Value() : f->ValueAt(r));
    }
    return rows;
  }

  // What puts the rows back: for each kept row still there (by key) whose
  // values differ now, its values before, in the grid's order.
  static std::vector<RowChange> ChangesBack(const GridTools& tools, const std::string& keyField,
                                            const std::vector<RowValues>& kept) {
    ClientDataSet* ds = tools.DataSet();
    if (!ds || !ds->Active()) return {};
    const platform::data::Field& key = ds->FieldByName(keyField);
    std::unordered_map<std::string, int> rowOf;
    for (int r = 0; r < ds->RecordCount(); ++r) rowOf.emplace(key.ValueAt(r).toString(), r);
    std::vector<RowChange> changes;
    std::vector<const platform::data::Field*> fields;  // of the first kept row: all rows have the same
    for (const RowValues& v : kept) {
      auto it = rowOf.find(v.key);
      if (it == rowOf.end()) continue;
      const int row = it->second;
      rowOf.erase(it);  // a key twice: its first row only
      if (fields.empty())
        for (const std::string& name : v.fields) fields.push_back(&ds->FieldByName(name));
      for (std::size_t k = 0; k < v.fields.size(); ++k) {
        if (fields[k]->ValueAt(row) == v.values[k]) continue;
        changes.push_back(RowChange{row, v.fields, v.values});
        break;
      }
    }
    std::sort(changes.begin(), changes.end(), [](const RowChange& a, const RowChange& b) { return a.row < b.row; });
    return changes;
  }

  std::string Text() const override { return what_; }
  const void* Source() const override { return &tools_; }
  // The rows put back already compare equal: a second try takes the rest.
  bool RetryAfterFailure() const override { return true; }
  void Undo() override {
    const std::vector<RowChange> changes = ChangesBack(tools_, keyField_, rows_);
    if (!changes.empty()) tools_.Apply(changes, what_);
  }

  // Keeps only the rows that changed since they were captured.
  bool KeepChanged() {
    const std::vector<RowChange> changes = ChangesBack(tools_, keyField_, rows_);
    if (changes.empty()) return false;
    std::unordered_set<std::string> changed;
    const platform::data::Field& key = tools_.DataSet()->FieldByName(keyField_);
    for (const RowChange& c : changes) changed.insert(key.ValueAt(c.row).toString());
    std::erase_if(rows_, [&](const RowValues& v) { return !changed.count(v.key); });
    return true;
  }

 private:
  GridTools& tools_;
  std::string what_;
  std::string keyField_;
  std::vector<RowValues> rows_;
};

void GridTools::ReplaceRows(const std::string& what, const std::string& keyField,
                            const std::function<void()>& replace) {
  if (!CanEditValues()) {
    replace();
    return;
  }
  grid_.PostIfEditing();
  auto step = std::make_unique<RestoreCommand>(*this, what, keyField, RestoreCommand::Capture(*this, keyField));
  auto record = [&] {
    // The replaced rows dropped the steps before (DataSetChanged); this one
    // is recorded after them.
    if (!CanEditValues() || !step->KeepChanged()) return;
    History().BreakRun();
    History().Push(std::move(step));
    History().BreakRun();
  };
  try {
    replace();
  } catch (...) {
    record();
    throw;
  }
  record();
}

}  // namespace platform::ui
