#pragma once
// GridTools: what a planner does with whole blocks of a data grid, beside
// typing: copy and paste blocks as spreadsheets exchange them, spread an
// annual amount over the row, fill the following cells, adjust by a
// percentage, undo whole-row changes, export to a spreadsheet file, find a
// row and sort the rows. Every change of a value goes through the dataset's
// own edit and post, row by row, so whatever the screen does on a post
// (totals, saving on the server) runs as for a typed value.
//
// The value cells are the display columns that take typing in the grid
// (DataGrid::CellEditable), in display order; the row's name in messages
// is the text of its first display column ("Código 1.01.002, FEV: ...").
//
// Paste (Ctrl+V outside the cell editor): the clipboard's text, tabs
// between cells and CR LF or LF between lines (a trailing line end and
// quoted cells as spreadsheets write them), goes with its top-left corner
// at the current cell over the following value columns and rows. Every
// text is read and checked by its field first (numbers by the grid's rule,
// ranges); a block that does not fit, a text that is no number or a value
// out of range refuses the whole paste with one message, and nothing
// changes. Otherwise each row is edited and posted once, in order; a post
// that fails (the server refused the save) stops there, and the message
// says how many rows were saved before it.
//
// The context menu (Menu(), installed as the grid's popup) holds, in this
// order: "Copiar", "Colar", "Distribuir valor anual...", "Copiar para os
// meses seguintes", "Ajustar em %...", "Desfazer", "Exportar para
// planilha...", and the toggle "Enter move para baixo"
// (DataGrid::EnterMovesDown). Changing items and the toggle (it is about
// typing) are enabled only while the value cells can be edited; copy and
// export always.
//
// A reload of the rows (the dataset's content replaced while the grid
// shows it) keeps the place: the sort last applied is applied again, and
// the row whose key (first display column) was current is current again
// when it is still there; otherwise the reload's own current row stays.

#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/DataSetObserver.h"
#include "platform/data/Variant.h"
#include "platform/ui/PopupMenu.h"

namespace platform::data {
class ClientDataSet;
class DataSource;
}  // namespace platform::data

namespace platform::ui {

class DataGrid;
class UndoStack;

class GridTools : private platform::data::DataSetObserver {
 public:
  // Installs itself on the grid (its popup menu and its Ctrl keys).
  explicit GridTools(DataGrid& grid);
  ~GridTools() override;
  GridTools(const GridTools&) = delete;
  GridTools& operator=(const GridTools&) = delete;

  // The grid whose one row holds the totals, written as the export's last
  // line under the columns of the same titles (nullptr: none).
  void SetTotalsGrid(DataGrid* totals) { totals_ = totals; }
  // The file name the export suggests, without folder (by default the
  // form's name and ".csv"); asked each time, as what is shown may change.
  void SetExportName(std::function<std::string()> name) { exportName_ = std::move(name); }
  PopupMenu& Menu() { return menu_; }
  // Called with the new setting when the user switches "Enter move para
  // baixo" (to remember it).
  std::function<void(bool)> OnEnterMovesDownChanged;

  // The display columns that take typing, and whether there are any.
  std::vector<int> ValueColumns() const;
  bool CanEditValues() const;

  // The block selected, or the current cell, as tab-separated lines of the
  // texts the grid shows; onto the clipboard.
  std::string CopyText() const;
  void Copy();
  // Paste of the clipboard / of a text (see the header comment). Throws
  // UiError with the message when refused or stopped.
  void PasteClipboard();
  void Paste(const std::string& text);

  // "Distribuir valor anual...": asks for the amount; Spread does the work:
  // the amount in cents over the row's value cells, equal parts and the
  // remaining cents one each to the last cells.
  void AskAndSpread();
  void Spread(double amount);
  // "Copiar para os meses seguintes": the current cell's value into the
  // following value cells of the row.
  void FillFollowing();
  // "Ajustar em %...": asks for the percentage; Adjust multiplies the value
  // cells of the block (or the current row) by 1 + p/100, rounded to cents.
  void AskAndAdjust();
  void Adjust(double percent);
  // "Desfazer" (Ctrl+Z outside the cell editor): takes back the newest step
  // of the form's history (Form::History), where every change of a row,
  // typed or made here, is recorded as the row's values before it: they go
  // back and are posted. false when there is nothing to undo. UndoText
  // names the step ("" when none). A reload of the rows drops the steps
  // recorded here (their values may no longer be the rows' own); a sort
  // keeps them.
  bool Undo();
  std::string UndoText() const;
  // An action that replaces the rows (a reload that resets their values),
  // made one step of the history named what: replace runs, and the step's
  // undo puts the value cells back as they were before it into the rows
  // still there, found by keyField, each edited and posted as a typed value
  // is. Rows it left as they were, or took away, are left out; no step when
  // it changed none or the value cells cannot be edited. A replace that
  // throws still leaves the step for what it changed. An undo stopped by a
  // failed post stays on the history, to be taken again for the rest.
  void ReplaceRows(const std::string& what, const std::string& keyField, const std::function<void()>& replace);

  // "Exportar para planilha...": asks for a file; ExportTo writes the grid
  // as CSV for spreadsheets (UTF-8 with a byte-order mark, ';' between
  // cells, the texts the grid shows, a header of the column titles, the
  // totals row last), through a temporary file renamed at the end. A text
  // that a spreadsheet would take for a formula gets the leading apostrophe
  // of platform/data/SpreadsheetText.h; numeric fields are written as
  // shown. Throws UiError naming the path and the reason.
  void AskAndExport();
  void ExportTo(const std::string& path) const;

  // Moves to the next row after the current one (wrapping at the end) whose
  // first or second display column holds text, ignoring case and accents;
  // false, and no move, when no row does.
  bool FindNext(const std::string& text);
  // The text of the last FindNext ("" when none), for "find again" (F3).
  const std::string& LastFind() const { return lastFind_; }
  // Sorts the rows by a display column's values (stable, a view only: the
  // change log is untouched and the current row stays current).
  void SortBy(int displayColumn, bool descending);
  // The sort last applied: the column and its direction (a second sort by
  // the same column reverses); a reload applies it again.
  std::optional<std::pair<int, bool>> Sorted() const { return sorted_; }
  // A click on a column title: sorts by it, a second click reverses.
  void SortByTitle(int displayColumn);

  // Above this many rows, a paste or a fill shows the progress window.
  static constexpr int kProgressRows = 300;

 private:
  struct RowValues {
    std::string key;                  // the first column's value text
    std::string name;                 // the row as messages name it
    std::vector<std::string> fields;  // value fields
    std::vector<platform::data::Variant> values;
  };
  // The undo command of a row change: its values before it.
  class RowCommand;
  // The undo command of ReplaceRows: the rows' values before it, by key.
  class RestoreCommand;
  // One row's new values, checked: fields and values in the same order.
  struct RowChange {
    int row;
    std::vector<std::string> fields;
    std::vector<platform::data::Variant> values;
  };

  platform::data::ClientDataSet* DataSet() const;
  std::string RowName(int row) const;
  std::string KeyField() const;
  std::string ColumnTitle(int displayColumn) const;
  void RequireEditable() const;
  // Edits and posts each change in order, recording what for undo.
  void Apply(const std::vector<RowChange>& changes, const std::string& what);
  RowValues Capture(int row) const;
  UndoStack& History() const;
  // Whether a change of the dataset is the user's (not an undo running,
  // not the tools' own sort).
  bool Recording() const;
  // DataSetObserver
  void StateChanged() override;
  void DataSetChanged() override;
  void Scrolled(int oldIndex, int newIndex) override;
  void DataSetDestroying() override;
  // The key of the current row (nullopt: none), as the place to keep.
  std::optional<std::string> CurrentKey() const;
  // After a reload: the sort again, and the kept row when it is there.
  void KeepPlace();

  DataGrid& grid_;
  DataGrid* totals_ = nullptr;
  std::function<std::string()> exportName_;
  PopupMenu menu_;
  std::optional<RowValues> editing_;  // the row being edited, as it was
  std::string pendingWhat_;           // what the next post is, for undo
  bool reordering_ = false;           // its own sort runs: the history stays
  std::optional<std::pair<int, bool>> sorted_;
  std::optional<std::string> placeKey_;
  std::string lastFind_;  // the current row's key, before a reload
  platform::data::DataSource* observed_ = nullptr;
};

}  // namespace platform::ui
