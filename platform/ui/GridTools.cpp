/*
 * Turns block operations on a data grid (paste, spread, fill, percentage change) into lists of
 * checked row changes, and gives the grid undo, find, sort and a context menu. Each operation
 * builds its whole list first, so a bad value is refused before a row is touched; Apply then moves
 * to each row, edits and posts it. The dataset's notifications come back through the observer
 * methods: StateChanged compares a row before and after an edit and pushes an undo step, while
 * DataSetChanged drops steps that a reload made stale. Two flags carry context between the halves:
 * pendingWhat_ names the step being posted, and reordering_ marks moves made by the tools
 * themselves.
 */
#include "platform/ui/GridTools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataError.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/NumberFormat.h"
#include "platform/data/SpreadsheetText.h"
#include "platform/ui/Abort.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/ScopedFlag.h"
#include "platform/ui/StatusLine.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UndoStack.h"

namespace platform::ui {

using platform::data::ClientDataSet;
using platform::data::Field;
using platform::data::Variant;

namespace {

// Spreadsheet clipboard text: cells split by tabs, lines by CR LF or LF; a
// cell in double quotes may hold tabs, line ends and doubled quotes. A
// trailing line end adds no line.
std::vector<std::vector<std::string>> ParseBlock(const std::string& text) {
  // Works as a small state machine: quoted means inside a quoted cell, and atCellStart means no
  // character of the current cell has been read yet. For example, "1\t2\r\n3" gives the lines {1,
  // 2} and {3}.
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> line;
  std::string cell;
  bool quoted = false, atCellStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one quote character, and the extra step skips its second
        // half. A single quote closes the quoted part, and characters after it up to the next
        // separator still join the same cell.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    // A quote opens a quoted cell only as the first character; later in a cell, as in 5" tube, it
    // is kept as plain text.
    if (c == '"' && atCellStart) {
      quoted = true;
      atCellStart = false;
      continue;
    }
    if (c == '\t') {
      line.push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next cell is
      // built in it.
      cell.clear();
      atCellStart = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end; a lone CR also ends a line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line.push_back(std::move(cell));
      cell.clear();
      lines.push_back(std::move(line));
      line.clear();
      atCellStart = true;
      continue;
    }
    cell += c;
    atCellStart = false;
  }
  // Picks up a last line without a line end. The line test catches text ending in a tab, which
  // still owes an empty cell, and atCellStart catches a final "" whose cell is empty but present.
  if (!cell.empty() || !line.empty() || !atCellStart) {
    line.push_back(std::move(cell));
    lines.push_back(std::move(line));
  }
  return lines;
}

// Halves round away from zero, as std::round does: 13.574 becomes 13.57 and -13.576 becomes
// -13.58.
double RoundCents(double v) { return std::round(v * 100.0) / 100.0; }

std::string Rows(int n) { return std::to_string(n) + (n == 1 ? " linha" : " linhas"); }

}  // namespace

GridTools::GridTools(DataGrid& grid) : grid_(grid) {
  grid_.SetTools(this);
  grid_.SetPopup(&menu_);
  // The source is remembered so that the destructor unsubscribes from the same one it subscribed
  // to here, whatever the grid shows by then.
  observed_ = grid_.GetDataSource();
  if (observed_) observed_->AddObserver(this);
  // The menu items capture this, and the conditions are functions rather than values, so they
  // follow the dataset's state at the time they are called.
  auto editable = [this] { return CanEditValues(); };
  menu_.Add({"Copiar", {}, {}, [this] { Copy(); }});
  menu_.Add({"Colar", editable, {}, [this] { PasteClipboard(); }});
  menu_.Add({"Distribuir valor anual...", editable, {}, [this] { AskAndSpread(); }});
  menu_.Add({"Copiar para os meses seguintes", editable, {}, [this] { FillFollowing(); }});
  menu_.Add({"Ajustar em %...", editable, {}, [this] { AskAndAdjust(); }});
  // Needs both conditions: Undo itself calls RequireEditable, so a filled history alone would
  // leave an enabled item that throws.
  menu_.Add({"Desfazer", [this] { return CanEditValues() && !History().Empty(); }, [this] { return UndoText(); },
             [this] { Undo(); }});
  menu_.Add({"Exportar para planilha...", {}, {}, [this] { AskAndExport(); }});
  PopupItem enterDown{"Enter move para baixo", editable, {}, [this] {
                        grid_.SetEnterMovesDown(!grid_.EnterMovesDown());
                        if (OnEnterMovesDownChanged) OnEnterMovesDownChanged(grid_.EnterMovesDown());
                      }};
  enterDown.checked = [this] { return grid_.EnterMovesDown(); };
  menu_.Add(std::move(enterDown));
}

// Undo steps hold a reference to this object, so they have to leave the form's history before it
// goes. The grid and its form must still exist here, because the history is reached through them.
// The tools and popup are cleared only if they are still this object's, which leaves a successor's
// installation alone.
GridTools::~GridTools() {
  if (observed_) observed_->RemoveObserver(this);
  History().RemoveFrom(this);
  if (grid_.Tools() == this) grid_.SetTools(nullptr);
  if (grid_.Popup() == &menu_) grid_.SetPopup(nullptr);
}

ClientDataSet* GridTools::DataSet() const { return grid_.DataSet(); }

std::vector<int> GridTools::ValueColumns() const {
  std::vector<int> out;
  const int n = static_cast<int>(grid_.DisplayColumns().size());
  for (int i = 0; i < n; ++i)
    if (grid_.CellEditable(i)) out.push_back(i);
  return out;
}

// A true result also guarantees at least one value column, which Spread relies on when it divides
// by their number.
bool GridTools::CanEditValues() const {
  ClientDataSet* ds = DataSet();
  return ds && ds->Active() && !ds->IsEmpty() && !ValueColumns().empty();
}

void GridTools::RequireEditable() const {
  if (!CanEditValues()) throw UiError("Os valores desta grade não podem ser alterados aqui.");
}

// The key is whatever field the first display column shows at the time of the call. Undo and the
// kept place both find rows by it, so its text has to tell the rows apart.
std::string GridTools::KeyField() const {
  auto cols = grid_.DisplayColumns();
  return cols.empty() ? std::string() : cols.front().fieldName;
}

// Rows count from 0 inside and from 1 for the user, so without columns row 0 is named "Linha 1".
std::string GridTools::RowName(int row) const {
  auto cols = grid_.DisplayColumns();
  if (cols.empty()) return "Linha " + std::to_string(row + 1);
  return grid_.TitleText(cols.front()) + " " + grid_.CellText(row, cols.front().fieldName);
}

std::string GridTools::ColumnTitle(int displayColumn) const {
  auto cols = grid_.DisplayColumns();
  return grid_.TitleText(cols[static_cast<std::size_t>(displayColumn)]);
}

// --- Copy and paste ---------------------------------------------------------

std::string GridTools::CopyText() const {
  // An empty result stands for nothing to copy. With rows present, a grid without a selected block
  // gives a 1 by 1 block at the current cell; toRow and toCol are inclusive.
  ClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return "";
  auto cols = grid_.DisplayColumns();
  CellBlock b{grid_.Row(), grid_.SelectedIndex(), grid_.Row(), grid_.SelectedIndex()};
  if (auto block = grid_.Block()) b = *block;
  std::string out;
  for (int r = b.row; r <= b.toRow; ++r) {
    for (int c = b.col; c <= b.toCol; ++c) {
      if (c > b.col) out += '\t';
      out += grid_.CellText(r, cols[static_cast<std::size_t>(c)].fieldName);
    }
    // The last line gets its line end too; ParseBlock adds no line for it, so a copied block
    // pastes back with the same number of rows.
    out += "\r\n";
  }
  return out;
}

void GridTools::Copy() { app().SetClipboardText(CopyText()); }

void GridTools::PasteClipboard() { Paste(app().ClipboardText()); }

void GridTools::Paste(const std::string& text) {
  RequireEditable();
  ClientDataSet* ds = DataSet();
  // Settles a cell still being typed before the block is checked and the rows are edited.
  grid_.PostIfEditing();
  const auto lines = ParseBlock(text);
  if (lines.empty()) return;
  const auto cols = grid_.DisplayColumns();
  const int row0 = grid_.Row(), col0 = grid_.SelectedIndex();
  std::size_t width = 0;
  // The widest line decides whether the block fits. Shorter lines are allowed and later write only
  // the cells they have.
  for (const auto& l : lines) width = std::max(width, l.size());
  if (!grid_.CellEditable(col0)) throw UiError("Colar: a coluna " + ColumnTitle(col0) + " não pode ser alterada.");
  // The whole block is checked before anything changes.
  const int lastRow = row0 + static_cast<int>(lines.size()) - 1;
  // With the current row at 2 and three lines, lastRow is 4, so the dataset needs at least 5
  // records.
  if (lastRow >= ds->RecordCount())
    throw UiError("Colar: o bloco de " + Rows(static_cast<int>(lines.size())) + " a partir de " + RowName(row0) +
                  " passa da última linha da grade.");
  const int lastCol = col0 + static_cast<int>(width) - 1;
  // Columns must be editable without a gap, since cells go to consecutive display columns. The
  // first column has already passed its own check, so c - 1 in the message is a column of the
  // block that can be changed.
  for (int c = col0; c <= lastCol; ++c) {
    if (c >= static_cast<int>(cols.size()) || !grid_.CellEditable(c))
      throw UiError("Colar: o bloco de " + std::to_string(width) + " colunas a partir de " + ColumnTitle(col0) +
                    " passa da última coluna que pode ser alterada (" + ColumnTitle(c - 1) + ").");
  }
  // Conversion of all cells finishes before Apply is called; an error in the last cell therefore
  // leaves the first row untouched.
  std::vector<RowChange> changes;
  changes.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RowChange change{row0 + static_cast<int>(i), {}, {}};
    for (std::size_t k = 0; k < lines[i].size(); ++k) {
      const int c = col0 + static_cast<int>(k);
      const std::string& fieldName = cols[static_cast<std::size_t>(c)].fieldName;
      Field& f = ds->FieldByName(fieldName);
      std::string cell = lines[i][k];
      // Blanks around a number, as spreadsheets leave them, do not count.
      const auto b = cell.find_first_not_of(" \t");
      // A cell of blanks only becomes empty text, and the field decides what that means. Quoted
      // cells are trimmed as well, because the quotes are gone by now.
      cell = b == std::string::npos ? std::string() : cell.substr(b, cell.find_last_not_of(" \t") - b + 1);
      try {
        change.values.push_back(f.ValueFromUserText(cell));
      } catch (const std::exception& e) {
        throw UiError(RowName(change.row) + ", " + ColumnTitle(c) + ": " + e.what());
      }
      change.fields.push_back(fieldName);
    }
    changes.push_back(std::move(change));
  }
  Apply(changes, "colagem");
}

// Expects values already checked by the caller. Rows are posted one at a time and earlier posts
// are not rolled back when a later one fails.
void GridTools::Apply(const std::vector<RowChange>& changes, const std::string& what) {
  ClientDataSet* ds = DataSet();
  const bool progress = static_cast<int>(changes.size()) > kProgressRows;
  if (progress) app().ShowProgress(1, "Alterando " + Rows(static_cast<int>(changes.size())) + "...");
  // Hides the progress window from a destructor so that it also closes when an exception leaves
  // the loop.
  struct Hide {
    bool on;
    ~Hide() {
      if (on) app().HideProgress();
    }
  } hide{progress};
  const int col = grid_.SelectedIndex();
  int saved = 0;
  // One action, one step to undo and one message of what was saved,
  // however many rows it changed.
  UndoGroup step(History(), what + " em " + Rows(static_cast<int>(changes.size())));
  StatusLine::SaveBatch saves(grid_.OwnerForm());
  for (const RowChange& change : changes) {
    try {
      if (ds->CurrentIndex() != change.row) ds->MoveTo(change.row);
      // Set before the edit and post because StateChanged reads it while they run. Each way out
      // clears it, or the next value typed by the user would be recorded under this action's name.
      pendingWhat_ = what;
      ds->Edit();
      for (std::size_t k = 0; k < change.fields.size(); ++k)
        ds->FieldByName(change.fields[k]).SetValue(change.values[k]);
      // A row the dataset does not report as modified is cancelled, so it causes no post.
      if (ds->Modified()) ds->Post();
      else ds->Cancel();
      pendingWhat_.clear();
    } catch (const Abort&) {
      pendingWhat_.clear();
      throw;
    } catch (const std::exception& e) {
      pendingWhat_.clear();
      // Only an edit without changes is cancelled. A row with new values whose post failed is left
      // as it is, still under edit if the dataset kept it so.
      if (ds->IsEditing() && !ds->Modified()) ds->Cancel();
      // With a single row there is no partial result to report, so the original exception keeps
      // its type and message.
      if (changes.size() == 1) throw;
      throw UiError(std::string(e.what()) + "\n" +
                    (saved == 1 ? "1 linha foi salva" : Rows(saved) + " foram salvas") +
                    " antes deste erro; as demais não foram alteradas.");
    }
    ++saved;
  }
  // Moving between rows and posting may shift the selected column, so it is put back. The current
  // row remains the last one changed.
  grid_.SetSelectedIndex(col);
}

// --- Fill, spread, adjust ---------------------------------------------------------

void GridTools::AskAndSpread() {
  RequireEditable();
  auto text = app().InputQuery("Distribuir valor anual", "Valor anual de " + RowName(grid_.Row()) + ":");
  // No text means the dialog was cancelled, which is not an error.
  if (!text) return;
  double amount = 0;
  try {
    amount = platform::data::ParseTypedNumber(*text, 2);
  } catch (const std::exception& e) {
    throw UiError(e.what());
  }
  Spread(amount);
}

void GridTools::Spread(double amount) {
  RequireEditable();
  grid_.PostIfEditing();
  ClientDataSet* ds = DataSet();
  const auto cols = grid_.DisplayColumns();
  const auto value = ValueColumns();
  const long long n = static_cast<long long>(value.size());
  // Works in whole cents so that the parts add up exactly to the amount, which repeated division
  // of a double would not ensure.
  const long long cents = std::llround(amount * 100.0);
  const long long sign = cents < 0 ? -1 : 1;
  // The sign is taken out first, so a negative amount splits like a positive one: -0.05 over 12
  // cells gives -0.01 to the last five and 0 to the others.
  const long long abs = cents * sign;
  const long long base = abs / n, rest = abs % n;
  RowChange change{grid_.Row(), {}, {}};
  for (long long i = 0; i < n; ++i) {
    // For 100.00 over 12 cells, base is 833 and rest is 4: the first eight cells get 8.33 and the
    // last four 8.34, together 100.00.
    const long long part = base + (i >= n - rest ? 1 : 0);
    const int c = value[static_cast<std::size_t>(i)];
    const std::string& fieldName = cols[static_cast<std::size_t>(c)].fieldName;
    try {
      // The field checks its part here, before Apply, so a refused part leaves the row unchanged.
      change.values.push_back(
          ds->FieldByName(fieldName).CheckedValue(Variant(static_cast<double>(sign * part) / 100.0)));
    } catch (const std::exception& e) {
      throw UiError(RowName(change.row) + ", " + ColumnTitle(c) + ": " + e.what());
    }
    change.fields.push_back(fieldName);
  }
  Apply({change}, "distribuição do valor anual");
}

void GridTools::FillFollowing() {
  RequireEditable();
  grid_.PostIfEditing();
  ClientDataSet* ds = DataSet();
  const auto cols = grid_.DisplayColumns();
  const int current = grid_.SelectedIndex();
  if (!grid_.CellEditable(current)) throw UiError("Escolha uma coluna que pode ser alterada.");
  // Read after PostIfEditing, so a value just typed in the cell is the one copied.
  const Variant v = ds->FieldByName(cols[static_cast<std::size_t>(current)].fieldName).Value();
  RowChange change{grid_.Row(), {}, {}};
  for (int c : ValueColumns()) {
    // Skips the current column and those before it. With value columns 2 to 13 and the current one
    // at 4, columns 5 to 13 are filled; at 13 the list stays empty and nothing is posted.
    if (c <= current) continue;
    change.fields.push_back(cols[static_cast<std::size_t>(c)].fieldName);
    change.values.push_back(v);
  }
  if (change.fields.empty()) return;
  Apply({change}, "cópia para os meses seguintes");
}

void GridTools::AskAndAdjust() {
  RequireEditable();
  auto text = app().InputQuery("Ajustar em %", "Percentual (negativo para reduzir):");
  if (!text) return;
  double percent = 0;
  try {
    percent = platform::data::ParseTypedNumber(*text, 4);
  } catch (const std::exception& e) {
    throw UiError(e.what());
  }
  Adjust(percent);
}

void GridTools::Adjust(double percent) {
  RequireEditable();
  grid_.PostIfEditing();
  ClientDataSet* ds = DataSet();
  const auto cols = grid_.DisplayColumns();
  const auto value = ValueColumns();
  // Without a selected block the range is the current row across all display columns; the test in
  // the loop then narrows it to value columns.
  CellBlock b{grid_.Row(), 0, grid_.Row(), static_cast<int>(cols.size()) - 1};
  if (auto block = grid_.Block()) b = *block;
  // 10 gives a factor of 1.1, so 12.34 becomes 13.574 and is stored as 13.57; -10 gives 0.9.
  const double factor = 1.0 + percent / 100.0;
  std::vector<RowChange> changes;
  for (int r = b.row; r <= b.toRow; ++r) {
    RowChange change{r, {}, {}};
    for (int c : value) {
      if (c < b.col || c > b.toCol) continue;
      const std::string& fieldName = cols[static_cast<std::size_t>(c)].fieldName;
      Field& f = ds->FieldByName(fieldName);
      const Variant old = f.ValueAt(r);
      // Empty cells stay empty instead of turning into zero. A row with no other value cells in
      // range is left out of the changes altogether.
      if (old.isNull()) continue;
      try {
        change.values.push_back(f.CheckedValue(Variant(RoundCents(old.toFloat() * factor))));
      } catch (const std::exception& e) {
        throw UiError(RowName(r) + ", " + ColumnTitle(c) + ": " + e.what());
      }
      change.fields.push_back(fieldName);
    }
    if (!change.fields.empty()) changes.push_back(std::move(change));
  }
  if (changes.empty()) return;
  Apply(changes, "ajuste de " + platform::data::FormatGeneral(percent) + "%");
}

// --- Undo ----------------------------------------------------------------------

GridTools::RowValues GridTools::Capture(int row) const {
  ClientDataSet* ds = DataSet();
  RowValues v;
  const std::string key = KeyField();
  if (!key.empty()) v.key = ds->FieldByName(key).ValueAt(row).toString();
  v.name = RowName(row);
  const auto cols = grid_.DisplayColumns();
  for (int c : ValueColumns()) {
    const std::string& fieldName = cols[static_cast<std::size_t>(c)].fieldName;
    v.fields.push_back(fieldName);
    // StateChanged captures the same row twice, on entering the edit and after it has ended. While
    // the row is under edit its values are read through Value(); otherwise they are read by row
    // number.
    v.values.push_back(row == ds->CurrentIndex() && ds->IsEditing() ? ds->FieldByName(fieldName).Value()
                                                                    : ds->FieldByName(fieldName).ValueAt(row));
  }
  return v;
}

UndoStack& GridTools::History() const { return grid_.OwnerForm()->History(); }

// Changes made while an undo or the tools' own sort runs must neither create new steps nor clear
// the history.
bool GridTools::Recording() const { return !History().Undoing() && !reordering_; }

// Holds one row's value cells as they were before a change. It refers to the tools by reference,
// and Source lets RemoveFrom find the steps belonging to them.
class GridTools::RowCommand : public UndoCommand {
 public:
  RowCommand(GridTools& tools, RowValues before, std::string what)
      : tools_(tools), before_(std::move(before)), what_(std::move(what)) {}
  std::string Text() const override { return what_ + " em " + before_.name; }
  const void* Source() const override { return &tools_; }
  // The row is found again by its key: a sort may have moved it.
  void Undo() override {
    ClientDataSet* ds = tools_.DataSet();
    const std::string key = tools_.KeyField();
    int row = -1;
    // Compares the same text form that Capture stored and stops at the first match, so a repeated
    // key would lead to the upper row.
    for (int r = 0; r < ds->RecordCount() && row < 0; ++r)
      if (ds->FieldByName(key).ValueAt(r).toString() == before_.key) row = r;
    if (row < 0) throw UiError(before_.name + " não está mais na grade: nada a desfazer.");
    // Goes through the normal edit and post. The name is empty because recording is off while the
    // history is undoing.
    tools_.Apply({RowChange{row, before_.fields, before_.values}}, "");
  }

 private:
  GridTools& tools_;
  RowValues before_;
  std::string what_;
};

// Builds undo steps from two notifications: entering Edit stores the row's values, and leaving it
// compares them with the row as it is now. This covers typed values and those written by Apply
// alike.
void GridTools::StateChanged() {
  ClientDataSet* ds = DataSet();
  if (!ds || !Recording()) return;
  if (ds->State() == platform::data::DataSetState::Edit) {
    // The first capture is kept if Edit is notified again during the same edit; a later one could
    // already hold changed values.
    if (!editing_ && ds->CurrentIndex() >= 0) editing_ = Capture(ds->CurrentIndex());
    return;
  }
  if (!editing_) return;
  RowValues before = std::move(*editing_);
  // Emptied before the checks below, so an edit that yields no step cannot lend its values to the
  // next one.
  editing_.reset();
  if (ds->State() != platform::data::DataSetState::Browse || ds->CurrentIndex() < 0) return;
  RowValues after = Capture(ds->CurrentIndex());
  // A different key means the current row is no longer the one captured, so the two sets of values
  // cannot be compared.
  if (after.key != before.key || after.values == before.values) return;  // cancelled or unchanged
  History().Push(
      std::make_unique<RowCommand>(*this, std::move(before), pendingWhat_.empty() ? "valor digitado" : pendingWhat_));
}

void GridTools::DataSetChanged() {
  // A reload, another branch, a deletion: the values kept may no longer be
  // the rows' own; never write them back.
  if (!Recording()) return;
  History().RemoveFrom(this);
  editing_.reset();
  // Any sort or move in KeepPlace runs with reordering_ set, so a notification it causes returns
  // at the guard above instead of starting another round.
  KeepPlace();
}

std::optional<std::string> GridTools::CurrentKey() const {
  ClientDataSet* ds = DataSet();
  const std::string key = KeyField();
  if (!ds || !ds->Active() || ds->CurrentIndex() < 0 || key.empty() || !ds->FindField(key)) return std::nullopt;
  return ds->FieldByName(key).ValueAt(ds->CurrentIndex()).toString();
}

void GridTools::Scrolled(int /*oldIndex*/, int /*newIndex*/) {
  // Moves made by the tools' own sort are not the user's choice of row, so they leave the kept key
  // alone.
  if (!reordering_) placeKey_ = CurrentKey();
}

void GridTools::KeepPlace() {
  ClientDataSet* ds = DataSet();
  // Closed (the list is emptied before another is loaded): the place waits
  // for the next rows. A new row or an edit is no reload: nothing moves.
  if (!ds || !ds->Active() || ds->State() != platform::data::DataSetState::Browse) return;
  // The sort comes before the search, because it changes the row numbers the search returns.
  if (sorted_ && ds->RecordCount() > 1) SortBy(sorted_->first, sorted_->second);
  const std::string key = KeyField();
  if (placeKey_ && !key.empty() && ds->FindField(key) && CurrentKey() != placeKey_) {
    const Field& f = ds->FieldByName(key);
    for (int r = 0; r < ds->RecordCount(); ++r) {
      if (f.ValueAt(r).toString() != *placeKey_) continue;
      // Keeps this move from being taken as the user's own scroll.
      ScopedFlag guard(reordering_);
      ds->MoveTo(r);
      break;
    }
  }
  // If the kept row is gone, the row that is current now becomes the place to keep.
  placeKey_ = CurrentKey();
}

// The recorded steps and the captured row describe rows of the dataset that is going away.
void GridTools::DataSetDestroying() {
  History().RemoveFrom(this);
  editing_.reset();
}

std::string GridTools::UndoText() const {
  const UndoCommand* top = History().Top();
  return top ? "Desfazer " + top->Text() : "";
}

bool GridTools::Undo() {
  UndoStack& history = History();
  // Tested before RequireEditable, so an empty history gives false even on a grid that cannot be
  // edited.
  if (history.Empty()) return false;
  RequireEditable();
  // Posting an open edit records it as the newest step, so the undo that follows takes back
  // exactly that change.
  grid_.PostIfEditing();
  history.Undo();
  return true;
}

// --- Find and sort ------------------------------------------------------------------

bool GridTools::FindNext(const std::string& text) {
  ClientDataSet* ds = DataSet();
  // Remembered even when the search finds nothing or no dataset is open; an empty text leaves the
  // previous one in place.
  if (!text.empty()) lastFind_ = text;
  if (!ds || !ds->Active() || ds->IsEmpty() || text.empty()) return false;
  const auto cols = grid_.DisplayColumns();
  const std::size_t searched = std::min<std::size_t>(2, cols.size());
  const int n = ds->RecordCount();
  const int start = grid_.Row();
  for (int step = 1; step <= n; ++step) {
    // Starts below the current row and wraps, testing the current row last: with 5 rows and row 3
    // current, the order is 4, 0, 1, 2, 3.
    const int r = (start + step) % n;
    for (std::size_t c = 0; c < searched; ++c) {
      if (MatchesFilter(grid_.CellText(r, cols[c].fieldName), text)) {
        grid_.SelectRow(r);
        return true;
      }
    }
  }
  return false;
}

void GridTools::SortBy(int displayColumn, bool descending) {
  ClientDataSet* ds = DataSet();
  const auto cols = grid_.DisplayColumns();
  if (!ds || !ds->Active() || displayColumn < 0 || displayColumn >= static_cast<int>(cols.size())) return;
  grid_.PostIfEditing();
  if (ds->IsEditing()) return;  // the row could not be settled: no sort under an edit
  Field& f = ds->FieldByName(cols[static_cast<std::size_t>(displayColumn)].fieldName);
  const int n = ds->RecordCount();
  // The keys once, folded for text: empty cells first, then numbers, then
  // texts ignoring case and accents; equal keys keep their order (stable).
  struct SortKey {
    int row = 0;
    bool null = true;
    bool text = false;
    double number = 0;
    std::string folded;
  };
  std::vector<SortKey> keys(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    const Variant& v = ds->ValueAt(r, f.Index());
    SortKey& k = keys[static_cast<std::size_t>(r)];
    k.row = r;
    if (v.isNull()) continue;
    k.null = false;
    // DateTime values are compared by their folded text, as strings are, not as numbers.
    if (v.type() == Variant::Type::String || v.type() == Variant::Type::DateTime) {
      k.text = true;
      if (const std::string* text = v.stringIf()) k.folded = FoldForSearch(*text);
      else k.folded = FoldForSearch(v.toString());
    } else {
      k.number = v.toFloat();
    }
  }
  // Two empty cells compare as equal, which the sort needs for a consistent order. Ascending, the
  // keys "Z", 10, empty, 9 become empty, 9, 10, "Z".
  auto less = [&](int a, int b) {
    const SortKey& x = keys[static_cast<std::size_t>(a)];
    const SortKey& y = keys[static_cast<std::size_t>(b)];
    if (x.null || y.null) return x.null && !y.null;
    if (x.text != y.text) return !x.text;
    return x.text ? x.folded < y.folded : x.number < y.number;
  };
  // order[i] is the old row that goes to position i: the keys 30, 10, 20 give 1, 2, 0.
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  const bool allText = std::all_of(keys.begin(), keys.end(), [](const SortKey& k) { return k.null || k.text; });
  if (allText) {
    // Texts only (codes, names): the folded texts side by side with their
    // rows sort without an indirection per comparison.
    std::vector<std::pair<std::string_view, int>> texts;
    // The views point into the strings held by keys, so keys must not be resized or changed while
    // texts is in use.
    texts.reserve(keys.size());
    for (int i = 0; i < n; ++i) {
      const SortKey& k = keys[static_cast<std::size_t>(i)];
      if (!k.null) texts.emplace_back(k.folded, i);
    }
    // Descending swaps the operands instead of reversing the sorted result, so rows with equal
    // texts keep their order in both directions.
    auto byText = [descending](const std::pair<std::string_view, int>& x, const std::pair<std::string_view, int>& y) {
      return descending ? y.first < x.first : x.first < y.first;
    };
    std::stable_sort(texts.begin(), texts.end(), byText);
    std::size_t at = 0;
    // Empty cells were left out of texts and are placed here, first when ascending and last when
    // descending, to match what less gives in the general case.
    if (!descending)
      for (int i = 0; i < n; ++i)
        if (keys[static_cast<std::size_t>(i)].null) order[at++] = i;
    for (const auto& t : texts) order[at++] = t.second;
    if (descending)
      for (int i = 0; i < n; ++i)
        if (keys[static_cast<std::size_t>(i)].null) order[at++] = i;
  } else if (descending) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
  // Keeps notifications from the reorder from clearing the undo history or replacing the kept
  // place.
  ScopedFlag guard(reordering_);
  ds->Reorder(order);
  // Stored only after the reorder has succeeded, since KeepPlace repeats whatever is stored here
  // after a reload.
  sorted_ = std::make_pair(displayColumn, descending);
}

void GridTools::SortByTitle(int displayColumn) {
  // Descending only when the last sort was ascending on this same column: three clicks on one
  // title give ascending, descending, ascending, and another title starts ascending.
  const bool descending = sorted_ && sorted_->first == displayColumn && !sorted_->second;
  SortBy(displayColumn, descending);
}

}  // namespace platform::ui
