#pragma once
// DataGrid: the data-aware grid. It shows the dataset of its DataSource,
// one row per record (the current row is the dataset's), in the columns of
// its column list, or one column per visible field when the list is empty.
//
// Editing (all through HandleKey, in the dispatcher; OnKeyDown / OnKeyPress
// run first and may zero the key):
//   - a character typed in an editable cell (dgEditing on, grid, column and
//     field not read-only, a data source that allows AutoEdit) puts the
//     dataset in edit first (Edit(), so OnBeforeEdit runs first; an empty
//     dataset: Append) and opens the cell editor with that character,
//     replacing the cell's text; F2 opens it on the cell's text with the
//     caret at the end; Backspace opens it without the last character;
//   - the open editor holds the editing engine of the text boxes
//     (EditingEngine.h), so its keys edit as in one: characters replace the
//     selection or go in at the caret, Backspace and Delete erase, Home and
//     End, Shift with arrows select, Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V (the
//     clipboard's first line, each character through OnKeyPress as if
//     typed), Ctrl+Z; the grid keeps Ctrl+Home / Ctrl+End, and Left at the
//     start and Right at the end of the text, which leave the cell as in
//     browse;
//   - Enter: the editor text goes to the field (Field::SetTextFromUser),
//     then the row is settled: posted when modified, cancelled otherwise
//     (so an unchanged row fires no OnAfterPost); with EnterMovesDown on,
//     Enter after typing in a cell then moves to the same column of the row
//     below (none below: it stays);
//   - Up / Down, PageUp / PageDown (a page of VisibleRows), Ctrl+Home /
//     Ctrl+End (first and last row), SelectRow: the editor text is
//     assigned and an edited row settled the same way first, then the grid
//     moves (leaving a new row that was never modified only drops it);
//     Down on the last row, and Insert, ask the dataset for a new row
//     (Append / Insert; its OnBeforeInsert may refuse with the silent
//     abort). Insert and Down-append need dgEditing;
//   - Escape: drops the editor text; with no editor text, cancels the row
//     edit (Cancel);
//   - Ctrl+Delete: with dgEditing, deletes the current row (dgConfirmDelete:
//     after "Excluir registro?" answered OK);
//   - Left / Right, Home / End: another column (the editor text is assigned
//     first);
//   - Tab and Shift+Tab with dgTabs move across the cells that take typing
//     and wrap to the next / previous row at the row's end, settling the
//     row left; from the last such cell of the last row (the first of the
//     first row) they leave the grid. With no cell that takes typing they
//     move across every column and leave the grid at the end;
//   - Ctrl+C in browse copies the current cell's text; Ctrl+V opens the
//     editor with the clipboard's first line.
// A field refusing the text (range error, not a number) propagates to the
// dispatcher's error report; the field keeps its old value, the row stays
// in edit and the editor stays open with the typed text, so nothing is
// posted and the user can mend it.
// Leaving the grid assigns the editor text; with dgCancelOnExit an inserted
// row that was not modified is cancelled.

#include <optional>
#include <string>
#include <vector>

#include "platform/data/DataSetObserver.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditingEngine.h"
#include "platform/ui/GridColumn.h"
#include "platform/ui/GridOptions.h"

namespace platform::data {
class ClientDataSet;
class DataSource;
class Field;
}  // namespace platform::data

namespace platform::ui {

class ControlClasses;
class GridTools;

// A block of cells, display-column indexes, corners in order.
struct CellBlock {
  int row = 0, col = 0, toRow = 0, toCol = 0;
  bool Contains(int r, int c) const { return r >= row && r <= toRow && c >= col && c <= toCol; }
  friend bool operator==(const CellBlock&, const CellBlock&) = default;
};

class DataGrid : public Control, private platform::data::DataSetObserver, private EditingEngine::Holder {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  DataGrid(Form* form, Control* parent, std::string name);
  ~DataGrid() override;
  std::string Kind() const override { return "TDBGrid"; }
  bool TakesFocus() const override { return true; }

  // Not owned; nullptr detaches.
  void SetDataSource(platform::data::DataSource* source);
  platform::data::DataSource* GetDataSource() const { return source_; }
  // The data source's dataset, or nullptr.
  platform::data::ClientDataSet* DataSet() const;

  // --- Columns.
  const std::vector<GridColumn>& Columns() const { return columns_; }
  GridColumn& AddColumn(GridColumn column);
  // REQUIRES: 0 <= index < Columns().size().
  GridColumn& Column(int index);
  void SetColumn(int index, GridColumn column);
  // Index in Columns() of the first column bound to fieldName, or -1.
  int FindColumn(const std::string& fieldName) const;
  // Removes the first column bound to fieldName; false when none is.
  bool RemoveColumn(const std::string& fieldName);
  void ClearColumns();
  // What the grid shows: the visible columns of the list, or, when the list
  // is empty, one default column per visible field of the dataset.
  std::vector<GridColumn> DisplayColumns() const;
  // The title text of a display column: its caption, else the field label.
  std::string TitleText(const GridColumn& column) const;

  // --- Options.
  GridOptions Options() const { return options_; }
  void SetOptions(GridOptions options);
  void SetOption(GridOption option, bool on);

  // --- Position. The row is the dataset's current row (0-based, -1 none).
  int Row() const;
  // Index into DisplayColumns() of the current column.
  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int index);
  // The current column's field name ("" when there is none).
  std::string SelectedFieldName() const;
  // Moves to a row: assigns the editor text and posts an edited row first.
  // Throws UiError when row is out of range.
  void SelectRow(int row);
  // Makes the column bound to fieldName current (editor text assigned
  // first). Throws UiError when no display column shows that field.
  void SelectField(const std::string& fieldName);

  // --- Block selection: from an anchor cell to the current cell (Shift
  // with the arrows, Home, End, PageUp, PageDown; Shift+click or a drag;
  // the driver's `cells`). Moving without Shift, a reload or an edit drops
  // it.
  std::optional<CellBlock> Block() const;
  // Selects from (row, field) to (toRow, toField); the current cell moves
  // to (row, field), posting an edited row first as any move does. Throws
  // UiError for a row or field the grid does not show.
  void SelectBlock(int row, const std::string& field, int toRow, const std::string& toField);
  void ClearBlock();
  // The display-column index of a field, or -1.
  int DisplayIndexOf(const std::string& fieldName) const;

  // The tools that take Ctrl+C, Ctrl+V and Ctrl+Z outside the cell editor
  // (GridTools); not owned. Without them Ctrl+C copies the current cell.
  void SetTools(GridTools* tools) { tools_ = tools; }
  GridTools* Tools() const { return tools_; }

  // Enter after typing moves down a row (off by default; see above).
  bool EnterMovesDown() const { return enterMovesDown_; }
  void SetEnterMovesDown(bool on) { enterMovesDown_ = on; }

  // Rows a page holds at the grid's height (PageUp / PageDown), at least 1.
  int VisibleRows() const;
  static constexpr int kRowHeight = 18;

  // --- Cell editor.
  bool EditorActive() const { return editorActive_; }
  const std::string& EditorText() const { return editorText_; }
  // The caret and selection in the editor text.
  const TextSelection& EditorSelection() const { return editor_.Selection(); }
  // Opens the editor on the current cell's text with the caret at the end
  // (F2); false when the cell takes no typing.
  bool OpenEditor();
  // Selects in the open editor (a click or drag in it).
  void SelectInEditor(int start, int length);
  // The current cell takes typing.
  bool CanEditCell() const;
  // The cell of that display column takes typing in the current row.
  bool CellEditable(int displayIndex) const;
  // Assigns a pending editor text to its field (no post).
  void CommitEditor();
  // Closes the editor without assigning.
  void DiscardEditor();
  // Settles the current row as leaving it would: assigns a pending editor
  // text, then posts the row when it changed and cancels an unchanged edit.
  void PostIfEditing();

  // The text a cell shows (display format or edit mask applied); the
  // editor text for the cell being edited. REQUIRES: valid row; "" for an
  // unknown field.
  std::string CellText(int row, const std::string& fieldName) const;

 protected:
  void KeyDown(Key& key, ShiftState shift) override;
  void KeyPressed(char32_t ch) override;
  void DoExit() override;

 private:
  platform::data::Field* CurrentField() const;
  void MoveBy(int delta);
  void MoveToRow(int row);
  void StartEditor(char32_t first);
  void StartEditorWith(const std::string& text);
  void CloseEditor();
  bool TabMove(bool forward);
  // Steps of KeyDown (DataGridKeys.cpp).
  void ExtendByKey(Key key, ShiftState shift);
  bool GridKey(Key& key, ShiftState shift);
  void InsertKey(ShiftState shift);
  void DeleteRow();
  void EscapeKey();
  void ColumnKey(Key& key, ShiftState shift);
  bool ShortcutKey(Key& key, ShiftState shift);
  void CopyCell();
  void PasteCell();
  void PasteIntoCell();
  void ExtendBlock(Key key);
  void NotifyGrid();
  // DataSetObserver
  void StateChanged() override;
  void RecordChanged(int rowIndex) override;
  void DataSetChanged() override;
  void Scrolled(int oldIndex, int newIndex) override;
  void FieldLayoutChanged() override;
  void UpdateRecord() override;
  void DataSetDestroying() override;
  // EditingEngine::Holder: the open cell editor.
  std::string EditedText() const override { return editorText_; }
  bool TakesChanges() const override { return true; }
  void StoreEdit(const TextState& after) override;
  void SelectionMoved() override;
  void FilterPasted(char32_t& ch) override { PassKeyFilters(ch); }
  bool KeepsKey(const KeyStroke& stroke) const override;

  platform::data::DataSource* source_ = nullptr;
  std::vector<GridColumn> columns_;
  GridOptions options_ = GridOptions::Defaults();
  int selected_ = 0;
  bool editorActive_ = false;
  bool committing_ = false;
  std::string editorText_;
  EditingEngine editor_{*this};
  struct Anchor {
    int row, col;
  };
  std::optional<Anchor> anchor_;
  bool extending_ = false;
  GridTools* tools_ = nullptr;
  bool enterMovesDown_ = false;
};

}  // namespace platform::ui
