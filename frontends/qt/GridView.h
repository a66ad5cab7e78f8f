#pragma once
// GridView: a data grid as a QTableView over a DataGridModel (no widget per
// row). Columns take their titles, widths and alignments from the grid's
// column list; options set titles, indicator, lines, column resizing and
// row selection. Every key goes to the grid control (typing edits the
// current cell, Enter posts, Escape cancels, the moves, PageUp / PageDown
// by the grid's own page, F2); a click on a cell moves the grid there
// through UserInput::GridCell, a click or drag inside the open cell editor
// places its caret or selects (UserInput::GridEditorSelect), a double
// click opens the editor. Shift+click and a drag over cells select a block
// (UserInput::GridCells), painted highlighted as the grid's Block() says;
// a click on a column title sorts by it (UserInput::GridTitleClick) and
// the title shows the direction of the tools' sort. The current cell
// always shows the grid's current row and column and is scrolled into
// view; the cell being edited is drawn as an edit box with the editor's
// selection and caret. A right click, Shift+F10 or the Menu key shows the
// grid's context menu (Control::Popup). Scroll bars show
// whenever the rows or the columns do not fit; a grid that reaches past
// what holds it (a panel wider than its page) is shown only as far as it is
// in sight, so that its scroll bars are never cut off.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <vector>

#include "frontends/qt/ControlView.h"

namespace platform::ui {
class DataGrid;
}

namespace frontends::qt {

class ViewRegistry;

class DataGridModel;

class GridView : public QTableView, public ControlView {
 public:
  // Shows the controls of class "TDBGrid" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  GridView(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  ~GridView() override;

  void Refresh(platform::ui::Property property) override;
  void FocusChanged(bool focused) override;
  void Detach() override;
  DataGridModel& Model() const { return *model_; }
  // The cell whose editor is open, or an invalid index; its grid, or
  // nullptr when no editor is open.
  QModelIndex EditingCell() const;
  const platform::ui::DataGrid* EditingGrid() const;
  // The cell lies in the grid's block selection.
  bool InBlock(const QModelIndex& index) const;
  // The part of the current row in sight, in global coordinates (null when
  // there is none or it is out of sight).
  QRect CurrentRowOnScreen() const;
  // Where a menu opened from the keyboard appears: below the current cell.
  QPoint PopupAnchor() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool TextBase() const override { return true; }
  void resizeEvent(QResizeEvent* event) override;

 private:
  platform::ui::DataGrid* Grid() const;
  void ApplyColumns();
  void WidenColumns(int firstRow, int lastRow);
  // The rows in sight (and a page's margin), widened as they come into
  // sight: a large grid is never measured whole.
  void WidenRowsInSight();
  // Rows whose texts changed: widened once the event loop runs again.
  void NoteChangedRows(int firstRow, int lastRow);
  void WidenChangedRows();
  void ApplyOptions();
  // Whether the current cell is scrolled into view even when its row stays.
  enum class Scroll { Always, WhenRowChanges };
  void SyncCurrent(Scroll scroll);
  // Shrinks the widget to the part of the grid's bounds its ancestors
  // leave in sight, and watches them for moves and resizes.
  void FitInAncestors();
  // The title of the column the grid's tools sorted by shows its direction.
  void ApplySortIndicator();
  void DragTo(const QPoint& at);
  void WatchAncestors();
  // The editor text's character nearest to a point in the viewport.
  int EditorCharAt(const QPoint& point) const;
  DataGridModel* model_;
  int editorAnchor_ = -1;           // a left-button press in the open editor, while held
  QPersistentModelIndex dragFrom_;  // a left-button press on a cell, while held
  QPersistentModelIndex dragTo_;    // the cell the drag reached last
  std::vector<QPointer<QWidget>> watched_;
  int lastRow_ = -2;
  std::vector<int> titleWidths_;  // each column's title, measured at a reload
  int changedFrom_ = -1;          // rows changed since the last widening (-1: none)
  int changedTo_ = -1;
};

}  // namespace frontends::qt
