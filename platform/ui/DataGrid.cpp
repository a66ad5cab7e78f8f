/*
 * Shows the records of a dataset as a grid and lets the user edit them cell by cell. The current
 * row lives in the dataset, while the grid keeps the current column, the block anchor and the text
 * being typed, and follows the dataset as an observer. Typed text waits in editorText_ until
 * CommitEditor hands it to the field; PostIfEditing then posts or cancels the row. Moves commit
 * before they change position, because the field to write is worked out from the current row and
 * column. Views learn of changes through Notify.
 */
#include "platform/ui/DataGrid.h"

#include <algorithm>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/NumberFormat.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UiError.h"
#include "platform/ui/ScopedFlag.h"

namespace platform::ui {

using platform::data::ClientDataSet;
using platform::data::DataSetState;
using platform::data::Field;

namespace {

// Counts a null dataset as not editing, so callers can pass DataSet() without a check.
bool Editing(const ClientDataSet* ds) { return ds && ds->IsEditing(); }

// The text a cell editor starts from when the user edits it in place.
std::string EditTextOf(const Field& f) {
  // A null value starts the editor empty. The value is not read through DisplayText, so the user
  // edits it without the display format.
  if (f.IsNull()) return "";
  if (f.DataType() == platform::data::FieldType::Float) return platform::data::FormatGeneral(f.AsFloat());
  return f.AsString();
}

}  // namespace

DataGrid::DataGrid(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 320, 120);
}

DataGrid::~DataGrid() {
  // The source was given a plain pointer to this grid; left registered, it could notify a
  // destroyed object.
  if (source_) source_->RemoveObserver(this);
}

void DataGrid::SetDataSource(platform::data::DataSource* source) {
  if (source == source_) return;
  if (source_) source_->RemoveObserver(this);
  // Text still in the editor is dropped, not committed: it was typed for a cell of the old source.
  CloseEditor();
  source_ = source;
  if (source_) source_->AddObserver(this);
  selected_ = 0;
  Notify(Property::DataSource);
}

ClientDataSet* DataGrid::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

GridColumn& DataGrid::AddColumn(GridColumn column) {
  columns_.push_back(std::move(column));
  Notify(Property::Columns);
  // The notice goes out before the caller can use the returned reference, so changes made through
  // that reference announce nothing; SetColumn does. The next AddColumn may reallocate the vector
  // and leave the reference dangling.
  return columns_.back();
}

GridColumn& DataGrid::Column(int index) {
  if (index < 0 || index >= static_cast<int>(columns_.size()))
    throw UiError("Column index " + std::to_string(index) + " out of range in '" + Name() + "'");
  return columns_[static_cast<std::size_t>(index)];
}

void DataGrid::SetColumn(int index, GridColumn column) {
  // Column() checks the index and throws first, so a bad index changes nothing and sends no
  // notice.
  Column(index) = std::move(column);
  Notify(Property::Columns);
}

int DataGrid::FindColumn(const std::string& fieldName) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].fieldName == fieldName) return static_cast<int>(i);
  return -1;
}

bool DataGrid::RemoveColumn(const std::string& fieldName) {
  int i = FindColumn(fieldName);
  if (i < 0) return false;
  // Read before the erase, because selected_ counts display columns and those shift. With A, B, C
  // shown and C current (2), removing A makes C column 1; the loop finds it again by name. If the
  // current column itself goes, the selection falls back to 0.
  std::string current = SelectedFieldName();
  columns_.erase(columns_.begin() + i);
  auto cols = DisplayColumns();
  selected_ = 0;
  for (std::size_t k = 0; k < cols.size(); ++k)
    if (cols[k].fieldName == current) selected_ = static_cast<int>(k);
  if (current == fieldName) CloseEditor();
  Notify(Property::Columns);
  return true;
}

void DataGrid::ClearColumns() {
  if (columns_.empty()) return;
  columns_.clear();
  selected_ = 0;
  CloseEditor();
  Notify(Property::Columns);
}

std::vector<GridColumn> DataGrid::DisplayColumns() const {
  std::vector<GridColumn> out;
  if (!columns_.empty()) {
    // A list whose columns are all hidden yields an empty result; the default columns below appear
    // only when the list itself is empty.
    for (const GridColumn& c : columns_)
      if (c.visible) out.push_back(c);
    return out;
  }
  if (ClientDataSet* ds = DataSet()) {
    for (Field* f : ds->Fields()) {
      if (!f->Visible()) continue;
      GridColumn c;
      c.fieldName = f->FieldName();
      // The field's display width becomes pixels: a width of 10 gives 10 * 7 + 4 = 74, and a width
      // of 0 is raised to 1 and gives 11.
      c.width = std::max(1, f->DisplayWidth()) * 7 + 4;
      out.push_back(c);
    }
  }
  return out;
}

// Falls back to the bare field name when there is no dataset or it has no such field, so a column
// without a caption still gets a title.
std::string DataGrid::TitleText(const GridColumn& column) const {
  if (!column.title.caption.empty()) return column.title.caption;
  if (ClientDataSet* ds = DataSet())
    if (Field* f = ds->FindField(column.fieldName)) return f->DisplayLabel();
  return column.fieldName;
}

void DataGrid::SetOptions(GridOptions options) {
  if (options == options_) return;
  options_ = options;
  // Turning dgEditing off discards the typed text instead of assigning it.
  if (!options_.Has(dgEditing)) CloseEditor();
  Notify(Property::Options);
}

void DataGrid::SetOption(GridOption option, bool on) {
  SetOptions(on ? options_.With(option) : options_.Without(option));
}

int DataGrid::Row() const {
  ClientDataSet* ds = DataSet();
  return ds && ds->Active() ? ds->CurrentIndex() : -1;
}

void DataGrid::SetSelectedIndex(int index) {
  int n = static_cast<int>(DisplayColumns().size());
  // std::clamp needs its lower bound not above the upper one, so zero columns, with an upper bound
  // of -1, is handled apart. With 3 columns, an index of 7 becomes 2.
  if (n == 0) index = 0;
  else index = std::clamp(index, 0, n - 1);
  if (index == selected_) return;
  // Has to run before selected_ changes, since CurrentField() follows selected_ and the text would
  // go to the wrong field. If the field refuses the text, the exception leaves the column as it
  // was.
  CommitEditor();
  selected_ = index;
  Notify(Property::SelectedColumn);
}

std::string DataGrid::SelectedFieldName() const {
  auto cols = DisplayColumns();
  if (selected_ < 0 || selected_ >= static_cast<int>(cols.size())) return "";
  return cols[static_cast<std::size_t>(selected_)].fieldName;
}

Field* DataGrid::CurrentField() const {
  ClientDataSet* ds = DataSet();
  if (!ds) return nullptr;
  std::string name = SelectedFieldName();
  return name.empty() ? nullptr : ds->FindField(name);
}

// Makes the same tests as CellEditable, for the current column; a rule changed in one has to
// change in the other.
bool DataGrid::CanEditCell() const {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !options_.Has(dgEditing) || ReadOnly()) return false;
  auto cols = DisplayColumns();
  if (selected_ < 0 || selected_ >= static_cast<int>(cols.size())) return false;
  if (cols[static_cast<std::size_t>(selected_)].readOnly) return false;
  Field* f = ds->FindField(cols[static_cast<std::size_t>(selected_)].fieldName);
  if (!f || f->ReadOnly()) return false;
  // source_ cannot be null here, since DataSet() returned a dataset through it. With AutoEdit off,
  // typing is taken only once the dataset is already in edit.
  if (!source_->AutoEdit() && !Editing(ds)) return false;
  return true;
}

// Resets the editor silently; the callers send the notice that suits their change.
void DataGrid::CloseEditor() {
  editorActive_ = false;
  editorText_.clear();
  editor_.Reset(0);
}

void DataGrid::DiscardEditor() {
  if (!editorActive_) return;
  CloseEditor();
  Notify(Property::GridEditor);
}

void DataGrid::CommitEditor() {
  // Assigning the text can run code that posts the row, which comes back here through
  // UpdateRecord; committing_ makes that inner call return at once.
  if (!editorActive_ || committing_) return;
  ClientDataSet* ds = DataSet();
  Field* f = CurrentField();
  if (f && Editing(ds)) {
    // A refusal leaves the old value, keeps the editor open with the typed
    // text and propagates: nothing is posted.
    ScopedFlag guard(committing_);
    f->SetTextFromUser(editorText_);
  }
  if (!editorActive_) return;  // closed meanwhile (the row was settled)
  CloseEditor();
  Notify(Property::GridEditor);
}

// The engine reports each edit here: the grid keeps the text, and the selection goes back into the
// engine.
void DataGrid::StoreEdit(const TextState& after) {
  editorText_ = after.text;
  editor_.SetSelection(after.selection);
  Notify(Property::GridEditor);
}

void DataGrid::SelectionMoved() {
  if (editorActive_) Notify(Property::GridEditor);
}

// The grid's own keys in the open editor: row moves, and leaving the cell
// by Left at the start or Right at the end of its text.
bool DataGrid::KeepsKey(const KeyStroke& stroke) const {
  const bool leftOrRight = stroke.key == Key::Left || stroke.key == Key::Right;
  // With Ctrl these keys go to the grid wherever the caret stands. Otherwise only a plain arrow
  // with nothing selected can leave: in "abc", Right at caret 3 leaves the cell, while at caret 2
  // it moves inside the text.
  if (stroke.shift.ctrl) return leftOrRight || stroke.key == Key::Home || stroke.key == Key::End;
  const TextSelection& sel = editor_.Selection();
  if (!leftOrRight || stroke.shift.shift || !sel.Empty()) return false;
  return stroke.key == Key::Left ? sel.caret == 0 : sel.caret == CharCount(editorText_);
}

void DataGrid::SelectInEditor(int start, int length) {
  if (!editorActive_) return;
  start = std::clamp(start, 0, CharCount(editorText_));
  editor_.Select({start, start + length});
}

bool DataGrid::OpenEditor() {
  if (editorActive_) {
    // An editor that is already open keeps its typed text; only the caret moves to the end.
    editor_.Select(TextSelection::At(CharCount(editorText_)));
    return true;
  }
  if (!CanEditCell()) return false;
  Field* f = CurrentField();
  StartEditorWith(f ? EditTextOf(*f) : "");
  // Edit() may be refused without an exception, so success is read from the flag.
  return editorActive_;
}

int DataGrid::DisplayIndexOf(const std::string& fieldName) const {
  auto cols = DisplayColumns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].fieldName == fieldName) return static_cast<int>(i);
  return -1;
}

// Orders the two corners: with the anchor at row 2, column 3 and the current cell at row 5, column
// 1, the block is rows 2 to 5, columns 1 to 3.
std::optional<CellBlock> DataGrid::Block() const {
  ClientDataSet* ds = DataSet();
  if (!anchor_ || !ds || !ds->Active() || ds->IsEmpty()) return std::nullopt;
  const int row = Row();
  CellBlock b;
  b.row = std::min(row, anchor_->row);
  b.toRow = std::max(row, anchor_->row);
  b.col = std::min(selected_, anchor_->col);
  b.toCol = std::max(selected_, anchor_->col);
  // The anchor row may have gone since it was set: with an anchor at row 9 and 8 records left, the
  // block ends at row 7.
  b.toRow = std::min(b.toRow, ds->RecordCount() - 1);
  return b;
}

void DataGrid::ClearBlock() {
  if (!anchor_) return;
  anchor_.reset();
  Notify(Property::Selection);
}

void DataGrid::SelectBlock(int row, const std::string& field, int toRow, const std::string& toField) {
  ClientDataSet* ds = DataSet();
  // Both fields and both rows are checked before anything moves, so a bad argument leaves the
  // position and the old block alone.
  const int col = DisplayIndexOf(field), toCol = DisplayIndexOf(toField);
  if (col < 0) throw UiError("Grid '" + Name() + "' shows no field '" + field + "'");
  if (toCol < 0) throw UiError("Grid '" + Name() + "' shows no field '" + toField + "'");
  if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount() || toRow < 0 || toRow >= ds->RecordCount())
    throw UiError("Row out of range in '" + Name() + "'");
  ScopedFlag guard(extending_);
  SelectRow(row);
  SetSelectedIndex(col);
  // The anchor takes the far corner; the current cell, already at (row, field), is the other one.
  anchor_ = Anchor{toRow, toCol};
  Notify(Property::Selection);
}

void DataGrid::ExtendBlock(Key key) {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  // Only the first extending key sets the anchor; later ones move the current cell. Starting on
  // row 4, two steps down give rows 4 to 6.
  if (!anchor_) anchor_ = Anchor{Row(), selected_};
  // The moves below can trigger Scrolled, StateChanged and DataSetChanged, which drop the anchor
  // unless extending_ is set.
  ScopedFlag guard(extending_);
  const int ncols = static_cast<int>(DisplayColumns().size());
  const int last = ds->RecordCount() - 1;
  switch (key) {
    case Key::Up: MoveToRow(Row() - 1); break;
    // MoveToRow rather than MoveBy, so extending past the last record does not append a new one.
    case Key::Down: MoveToRow(std::min(Row() + 1, last)); break;
    case Key::PageUp: MoveToRow(Row() - VisibleRows()); break;
    case Key::PageDown: MoveToRow(Row() + VisibleRows()); break;
    case Key::Left: SetSelectedIndex(selected_ - 1); break;
    case Key::Right: SetSelectedIndex(std::min(selected_ + 1, ncols - 1)); break;
    case Key::Home: SetSelectedIndex(0); break;
    case Key::End: SetSelectedIndex(ncols - 1); break;
    default: break;
  }
  Notify(Property::Selection);
}

void DataGrid::PasteIntoCell() {
  if (!CanEditCell()) return;
  // Starting from an empty text makes the clipboard replace the cell's content instead of joining
  // it.
  StartEditorWith("");
  if (editorActive_) editor_.PasteClipboard();
}

int DataGrid::VisibleRows() const {
  const int titles = options_.Has(dgTitles) ? kRowHeight + 1 : 0;
  // At a height of 120 with titles, (120 - 4 - 19) / 18 gives 5 rows; without them, 116 / 18 gives
  // 6. The minimum of 1 keeps the page keys moving in a very low grid.
  return std::max(1, (Height() - 4 - titles) / kRowHeight);
}

// Whoever posts the row (a command button, the dataset's own code), the
// text still in the cell editor belongs to it.
void DataGrid::UpdateRecord() { CommitEditor(); }

void DataGrid::PostIfEditing() {
  ClientDataSet* ds = DataSet();
  // Comes before the Modified() test, because the assignment may be the row's only change; tested
  // earlier, the row would be cancelled. A refused text throws here, before any post.
  CommitEditor();
  if (!Editing(ds)) return;
  if (ds->Modified()) ds->Post();
  else ds->Cancel();
}

void DataGrid::SelectRow(int row) {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount())
    throw UiError("Row " + std::to_string(row) + " out of range in '" + Name() + "'");
  // Choosing the row already current assigns the text but does not post the row.
  if (row == ds->CurrentIndex()) {
    CommitEditor();
    return;
  }
  PostIfEditing();
  // Settling the old row can shrink the dataset: if 5 records become 4, row 4 turns into 3. With
  // none left, row is -1 and no move follows.
  if (row >= ds->RecordCount()) row = ds->RecordCount() - 1;
  if (row >= 0 && row != ds->CurrentIndex()) ds->MoveTo(row);
}

void DataGrid::SelectField(const std::string& fieldName) {
  auto cols = DisplayColumns();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].fieldName == fieldName) {
      if (static_cast<int>(i) != selected_) {
        CommitEditor();
        selected_ = static_cast<int>(i);
        Notify(Property::SelectedColumn);
      }
      return;
    }
  }
  throw UiError("Grid '" + Name() + "' shows no field '" + fieldName + "'");
}

// Uses only the sign of delta and moves one row at a time.
void DataGrid::MoveBy(int delta) {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  bool wasInsert = ds->State() == DataSetState::Insert;
  CommitEditor();
  // The insert state is read before the row is settled, since settling ends it, but Modified()
  // after the commit, so text just typed counts as a change.
  bool unmodifiedInsert = wasInsert && !ds->Modified();
  PostIfEditing();
  if (unmodifiedInsert) return;  // leaving an empty new row only drops it
  if (delta > 0) {
    // An empty dataset counts as standing on its last row, so moving down there can append the
    // first record.
    bool last = ds->IsEmpty() || ds->CurrentIndex() >= ds->RecordCount() - 1;
    if (last) {
      if (options_.Has(dgEditing) && !ReadOnly() && source_->AutoEdit()) ds->Append();
    } else {
      ds->Next();
    }
  } else if (ds->CurrentIndex() > 0) {
    ds->Prior();
  }
}

void DataGrid::StartEditor(char32_t first) { StartEditorWith(first ? EncodeUtf8(first) : std::string()); }

void DataGrid::StartEditorWith(const std::string& text) {
  ClientDataSet* ds = DataSet();
  // The callers have passed CanEditCell, so ds is not null. Edit() runs before the editor fields
  // are set, because the notices it causes can close an active editor.
  if (!Editing(ds)) ds->Edit();  // OnBeforeEdit (or, empty, OnBeforeInsert) may refuse
  if (!Editing(ds)) return;
  editorText_ = text;
  editorActive_ = true;
  editor_.Reset(CharCount(text));
  Notify(Property::GridEditor);
}

void DataGrid::MoveToRow(int row) {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  // Out-of-range rows are pulled to the nearest end, where SelectRow would throw: of 10 records,
  // row 12 means 9. The clamp is repeated below because settling the row may change the count.
  row = std::clamp(row, 0, ds->RecordCount() - 1);
  bool unmodifiedInsert = ds->State() == DataSetState::Insert && !ds->Modified();
  CommitEditor();
  unmodifiedInsert = unmodifiedInsert && !ds->Modified();
  PostIfEditing();
  if (unmodifiedInsert || !ds->Active() || ds->IsEmpty()) return;
  row = std::clamp(row, 0, ds->RecordCount() - 1);
  if (row != ds->CurrentIndex()) ds->MoveTo(row);
}

bool DataGrid::CellEditable(int index) const {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !options_.Has(dgEditing) || ReadOnly()) return false;
  auto cols = DisplayColumns();
  if (index < 0 || index >= static_cast<int>(cols.size())) return false;
  const GridColumn& col = cols[static_cast<std::size_t>(index)];
  if (col.readOnly) return false;
  Field* f = ds->FindField(col.fieldName);
  if (!f || f->ReadOnly()) return false;
  return source_->AutoEdit() || Editing(ds);
}

void DataGrid::KeyPressed(char32_t ch) {
  ClientDataSet* ds = DataSet();
  if (ch == 13) {
    if (!ds || !ds->Active()) return;
    // Read now, because PostIfEditing closes the editor. The move down below also needs the row to
    // have left edit and a next record to exist.
    const bool typed = editorActive_;
    PostIfEditing();
    if (typed && enterMovesDown_ && !Editing(ds) && ds->Active() && Row() + 1 < ds->RecordCount())
      MoveToRow(Row() + 1);
    return;
  }
  if (ch == 8) {
    if (editorActive_) {
      editor_.CharTyped(ch);
    } else if (CanEditCell()) {
      Field* f = CurrentField();
      // Works on code points, not bytes, so a whole character goes: "né" becomes "n", though é
      // takes two bytes in UTF-8.
      std::u32string cps = DecodeUtf8(f ? EditTextOf(*f) : "");
      if (!cps.empty()) cps.pop_back();
      std::string start = EncodeUtf8(cps);
      StartEditorWith(start);
    }
    return;
  }
  // Other control characters open no editor and add no text.
  if (ch < 32 || ch == 127) return;
  if (editorActive_) {
    editor_.CharTyped(ch);
    return;
  }
  if (!CanEditCell()) return;
  StartEditor(ch);
}

void DataGrid::DoExit() {
  // Committed first so that typed text marks a new row as modified and saves it from the cancel
  // below.
  CommitEditor();
  ClientDataSet* ds = DataSet();
  if (options_.Has(dgCancelOnExit) && ds && ds->State() == DataSetState::Insert && !ds->Modified()) ds->Cancel();
  Control::DoExit();
}

std::string DataGrid::CellText(int row, const std::string& fieldName) const {
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return "";
  Field* f = ds->FindField(fieldName);
  if (!f) return "";
  // Unsaved content wins: first the text being typed, then, for the current row in edit, the
  // field's present value. Other cells are read by row index.
  if (editorActive_ && row == ds->CurrentIndex() && fieldName == SelectedFieldName()) return editorText_;
  if (row == ds->CurrentIndex() && Editing(ds)) return f->DisplayText();
  return f->DisplayTextAt(row);
}

void DataGrid::NotifyGrid() { Notify(Property::GridData); }

void DataGrid::StateChanged() {
  ClientDataSet* ds = DataSet();
  // An edit drops the block, unless it began while the block was being set or extended.
  if (Editing(ds) && !extending_ && anchor_) anchor_.reset();
  // Once the dataset has left edit no row can take the text, so the editor closes without
  // assigning it.
  if (!Editing(ds) && editorActive_) {
    CloseEditor();
    Notify(Property::GridEditor);
  }
  NotifyGrid();
}

void DataGrid::RecordChanged(int) { NotifyGrid(); }

void DataGrid::DataSetChanged() {
  ClientDataSet* ds = DataSet();
  if (!extending_) anchor_.reset();
  if (!Editing(ds) && editorActive_) {
    CloseEditor();
    Notify(Property::GridEditor);
  }
  int n = static_cast<int>(DisplayColumns().size());
  // Keeps selected_ on a column that still exists: with 3 columns left, 5 becomes 2; with none, it
  // is 0.
  if (selected_ >= n) selected_ = std::max(0, n - 1);
  NotifyGrid();
}

void DataGrid::Scrolled(int, int) {
  if (!extending_) anchor_.reset();
  // The grid's own moves commit beforehand; text still open here belongs to the row just left, and
  // keeping it would show it in the new row.
  if (editorActive_) {
    CloseEditor();
    Notify(Property::GridEditor);
  }
  NotifyGrid();
}

void DataGrid::FieldLayoutChanged() { Notify(Property::Columns); }

void DataGrid::DataSetDestroying() {
  // No commit here: the dataset that would take the text is going away.
  CloseEditor();
  NotifyGrid();
}

namespace {

const EnumName<Alignment> kAlignments[] = {{"taDefault", taDefault},
                                           {"taLeftJustify", taLeftJustify},
                                           {"taRightJustify", taRightJustify},
                                           {"taCenter", taCenter}};

// Starts from a plain GridOptions, not from Defaults(), so the list in a description replaces the
// grid's options instead of adding to them.
GridOptions OptionsOf(const PropertyValue& v) {
  GridOptions options;
  for (const std::string& name : v.Set()) {
    bool found = false;
    // Relies on the options being numbered without gaps from dgEditing to dgMultiSelect; one added
    // outside that range would be reported as unknown.
    for (int o = dgEditing; o <= dgMultiSelect; ++o) {
      if (SameName(name, GridOptionName(static_cast<GridOption>(o)))) {
        options = options.With(static_cast<GridOption>(o));
        found = true;
        break;
      }
    }
    if (!found) v.Fail(DescriptionError::At::Value, "unknown grid option '" + name + "'");
  }
  return options;
}

void SetColumns(DataGrid& g, const PropertyValue& v) {
  // The items are gathered here first, and the grid's own columns are replaced only after the
  // whole collection has been read.
  std::vector<GridColumn> columns;
  v.ForEachItem("a collection < item ... end >", [&columns](const std::vector<const PropertyValue*>& item) {
    GridColumn col;
    for (const PropertyValue* q : item) {
      const std::string& n = q->Name();
      if (SameName(n, "FieldName")) col.fieldName = q->String();
      else if (SameName(n, "Title.Caption")) col.title.caption = q->String();
      else if (SameName(n, "Title.Alignment")) col.title.alignment = q->Enum(kAlignments);
      else if (SameName(n, "Width")) col.width = q->Int32();
      else if (SameName(n, "ReadOnly")) col.readOnly = q->Boolean();
      else if (SameName(n, "Alignment")) col.alignment = q->Enum(kAlignments);
      else if (SameName(n, "Visible")) col.visible = q->Boolean();
      else q->Fail(DescriptionError::At::Property, "unknown property '" + n + "' of a grid column");
    }
    columns.push_back(std::move(col));
  });
  g.ClearColumns();
  for (auto& col : columns) g.AddColumn(std::move(col));
}

}  // namespace

void DataGrid::DescribeClass(ControlClasses& classes) {
  using V = const PropertyValue&;
  classes.Declare<DataGrid>("TDBGrid", "TControl")
      .Property<DataGrid>("Options", [](DataGrid& g, V v) { g.SetOptions(OptionsOf(v)); })
      .Property<DataGrid>("Columns", SetColumns)
      .Property<DataGrid>("DataSource", [](DataGrid& g, V v) {
        // The callback holds the grid by reference, so the grid has to exist when the data source
        // is handed over.
        v.Refer<platform::data::DataSource>("data source",
                                            [&g](platform::data::DataSource& s) { g.SetDataSource(&s); });
      });
}

}  // namespace platform::ui
