#include <algorithm>

#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/ScopedFlag.h"

// The grid's keys: an open editor's first, then a block extended with
// Shift, then the grid's own keys and shortcuts; the rest go to Control.
namespace platform::ui {

using platform::data::ClientDataSet;

// Tab across the cells that take typing, wrapping to the next or previous
// row; false when the move leaves the grid.
bool DataGrid::TabMove(bool forward) {
  ClientDataSet* ds = DataSet();
  const int ncols = static_cast<int>(DisplayColumns().size());
  std::vector<int> editable;
  for (int i = 0; i < ncols; ++i)
    if (CellEditable(i)) editable.push_back(i);
  if (editable.empty()) {
    int target = selected_ + (forward ? 1 : -1);
    if (target < 0 || target >= ncols) return false;
    SetSelectedIndex(target);
    return true;
  }
  const auto after = std::upper_bound(editable.begin(), editable.end(), selected_);
  if (forward && after != editable.end()) {
    SetSelectedIndex(*after);
    return true;
  }
  const auto before = std::lower_bound(editable.begin(), editable.end(), selected_);
  if (!forward && before != editable.begin()) {
    SetSelectedIndex(*(before - 1));
    return true;
  }
  if (!ds || !ds->Active() || ds->IsEmpty()) return false;
  const int row = ds->CurrentIndex();
  if (forward ? row >= ds->RecordCount() - 1 : row <= 0) return false;
  MoveToRow(row + (forward ? 1 : -1));
  if (ds->CurrentIndex() == row) return true;  // the row could not be left: stay
  selected_ = forward ? editable.front() : editable.back();
  Notify(Property::SelectedColumn);
  return true;
}

void DataGrid::KeyDown(Key& key, ShiftState shift) {
  if (editorActive_ && editor_.KeyDown(KeyStroke::Of(key, shift))) {
    key = Key::None;
    return;
  }
  const bool moveKey = key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right ||
                       key == Key::Home || key == Key::End || key == Key::PageUp || key == Key::PageDown;
  if (moveKey && shift.shift && !shift.alt && !editorActive_) {
    ExtendByKey(key, shift);
    key = Key::None;
    return;
  }
  if (moveKey) ClearBlock();
  if (GridKey(key, shift) || ShortcutKey(key, shift)) return;
  Control::KeyDown(key, shift);
}

// Shift with a move key: the block grows from its anchor (Ctrl+Shift+Home
// and End to the first or last row).
void DataGrid::ExtendByKey(Key key, ShiftState shift) {
  if (shift.ctrl && (key == Key::Home || key == Key::End)) {
    ClientDataSet* ds = DataSet();
    const bool rows = ds && ds->Active() && !ds->IsEmpty();
    if (!anchor_ && rows) anchor_ = Anchor{Row(), selected_};
    ScopedFlag guard(extending_);
    if (rows) MoveToRow(key == Key::Home ? 0 : ds->RecordCount() - 1);
    Notify(Property::Selection);
  } else if (!shift.ctrl) {
    ExtendBlock(key);
  }
}

// The grid's own keys; false for a key it leaves to the shortcuts.
bool DataGrid::GridKey(Key& key, ShiftState shift) {
  switch (key) {
    case Key::Up:
    case Key::Down: {
      const int delta = key == Key::Up ? -1 : +1;
      key = Key::None;
      MoveBy(delta);
      return true;
    }
    case Key::PageUp:
    case Key::PageDown: {
      const int delta = key == Key::PageUp ? -VisibleRows() : VisibleRows();
      key = Key::None;
      MoveToRow(Row() + delta);
      return true;
    }
    case Key::Insert:
      key = Key::None;
      InsertKey(shift);
      return true;
    case Key::Delete:
      key = Key::None;
      if (shift.ctrl) DeleteRow();
      return true;
    case Key::Escape:
      key = Key::None;
      EscapeKey();
      return true;
    case Key::F2:
      key = Key::None;
      OpenEditor();
      return true;
    case Key::Home:
    case Key::End:
    case Key::Left:
    case Key::Right: ColumnKey(key, shift); return true;
    case Key::Tab:
      if (options_.Has(dgTabs) && !shift.ctrl) {
        CommitEditor();
        if (TabMove(!shift.shift)) {
          key = Key::None;
          return true;
        }
      }
      Control::KeyDown(key, shift);
      return true;
    default: return false;
  }
}

// Ctrl+Insert copies, Shift+Insert pastes, Insert alone adds a row.
void DataGrid::InsertKey(ShiftState shift) {
  if (shift.ctrl && !shift.shift) {
    CopyCell();
    return;
  }
  if (shift.shift) {
    PasteCell();
    return;
  }
  ClientDataSet* ds = DataSet();
  if (ds && ds->Active() && options_.Has(dgEditing) && !ReadOnly()) {
    CommitEditor();
    ds->Insert();
  }
}

// Ctrl+Delete: the current row deleted, once confirmed when the grid asks.
void DataGrid::DeleteRow() {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty() || !options_.Has(dgEditing) || ReadOnly()) return;
  if (options_.Has(dgConfirmDelete) &&
      app().MessageDlg("Excluir registro?", mtConfirmation, {mbOK, mbCancel}, 0, mbCancel) != mrOk)
    return;
  DiscardEditor();
  ds->Delete();
}

// Escape: the open editor discarded, else the record's edit cancelled.
void DataGrid::EscapeKey() {
  ClientDataSet* ds = DataSet();
  if (editorActive_) DiscardEditor();
  else if (ds && ds->IsEditing()) ds->Cancel();
}

// Left, Right, Home and End move across the columns; Ctrl+Home and
// Ctrl+End to the first or last row.
void DataGrid::ColumnKey(Key& key, ShiftState shift) {
  if (shift.ctrl && (key == Key::Home || key == Key::End)) {
    ClientDataSet* ds = DataSet();
    const bool first = key == Key::Home;
    key = Key::None;
    if (ds && ds->Active() && !ds->IsEmpty()) MoveToRow(first ? 0 : ds->RecordCount() - 1);
    return;
  }
  const int ncols = static_cast<int>(DisplayColumns().size());
  int target = key == Key::Left    ? selected_ - 1
               : key == Key::Right ? selected_ + 1
               : key == Key::Home  ? 0
                                   : ncols - 1;
  key = Key::None;
  if (ncols > 0) SetSelectedIndex(std::clamp(target, 0, ncols - 1));
}

// Ctrl+C, Ctrl+V and Ctrl+Z (the last only with the grid's tools).
bool DataGrid::ShortcutKey(Key& key, ShiftState shift) {
  if (!shift.ctrl || shift.alt || shift.shift) return false;
  if (key == static_cast<Key>('C')) {
    key = Key::None;
    CopyCell();
    return true;
  }
  if (key == static_cast<Key>('V')) {
    key = Key::None;
    PasteCell();
    return true;
  }
  if (key == static_cast<Key>('Z') && tools_) {
    key = Key::None;
    tools_->Undo();
    return true;
  }
  return false;
}

void DataGrid::CopyCell() {
  ClientDataSet* ds = DataSet();
  if (tools_) tools_->Copy();
  else if (ds && ds->Active() && !ds->IsEmpty()) app().SetClipboardText(CellText(Row(), SelectedFieldName()));
}

void DataGrid::PasteCell() {
  if (tools_) tools_->PasteClipboard();
  else PasteIntoCell();
}

}  // namespace platform::ui
