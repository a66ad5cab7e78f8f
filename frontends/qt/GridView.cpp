#include "frontends/qt/GridView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "frontends/qt/DataGridModel.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::DataGrid;
using platform::ui::GridOption;
using platform::ui::Property;

namespace {

// The x offset, from the start of the editor text, of the boundary before
// character `chars`; and the boundary nearest to an offset.
int EditorX(const QFontMetrics& metrics, const QString& text, int chars) {
  // The model counts characters, while QString indexes UTF-16 units. A character stored as two
  // units must move the offset by both, hence the conversion.
  return metrics.horizontalAdvance(text.left(Utf16Index(text, chars)));
}

int NearestEditorChar(const QFontMetrics& metrics, const QString& text, int x) {
  const int count = CharIndex(text, static_cast<int>(text.size()));
  // On a tie the lower boundary wins, as only a strictly smaller distance replaces it. With
  // boundaries at 0, 7 and 14, an x of 10 is 3 from the second and 4 from the third, so the result
  // is 1. Offsets beyond either end give the first or last boundary.
  int best = 0;
  for (int i = 1; i <= count; ++i)
    if (std::abs(EditorX(metrics, text, i) - x) < std::abs(EditorX(metrics, text, best) - x)) best = i;
  return best;
}

// Where the cell editor's text starts inside its cell.
QRect EditorTextRect(const QRect& cell) { return cell.adjusted(2, 0, -1, 0); }

// A title row or row indicator of a fixed size. Qt's own header measures
// every section's contents for its size hint (up to 200 of them for the
// rows) whenever a header text changed, which a view asks for on every
// layout; this one's hint is the size it is fixed to.
class FixedSizeHeader : public QHeaderView {
 public:
  FixedSizeHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}
  QSize sizeHint() const override {
    return orientation() == Qt::Vertical ? QSize(minimumWidth(), 0) : QSize(0, minimumHeight());
  }
};

// Paints the cells as the classic grid does: text close to the cell's
// edges, cut off rather than shortened with an ellipsis, the current cell
// highlighted, and the cell whose editor is open as a white edit box with
// the editor's selection and its caret where the model has it.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  explicit GridCellDelegate(const GridView* view) : QStyledItemDelegate(nullptr), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect r = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect textRect = EditorTextRect(r);
    painter->setClipRect(r);
    painter->setFont(option.font);
    if (index == view_->EditingCell()) {
      PaintEditor(painter, option, r);
      painter->restore();
      return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected) || view_->InBlock(index);
    if (selected) painter->fillRect(r, option.palette.color(QPalette::Active, QPalette::Highlight));
    painter->setPen(option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
    const auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    // A value wider than its column is drawn smaller rather than cut: a
    // number with its last digits cut off reads as another number.
    painter->setFont(FitFont(option.font, text, textRect.width()));
    painter->drawText(textRect, static_cast<int>(align ? align : (Qt::AlignLeft | Qt::AlignVCenter)), text);
    painter->restore();
  }

 private:
  void PaintEditor(QPainter* painter, const QStyleOptionViewItem& option, const QRect& r) const {
    const platform::ui::DataGrid* grid = view_->EditingGrid();
    if (!grid) return;
    const QString text = ToQString(grid->EditorText());
    const platform::ui::TextSelection sel = grid->EditorSelection();
    // drawRect's outline reaches one pixel past the rectangle's width and height, so a 100 by 20
    // cell needs a 99 by 19 box for its border to stay inside.
    const QRect box = r.adjusted(0, 0, -1, -1);
    const QRect textRect = EditorTextRect(r);
    const QFontMetrics& fm = option.fontMetrics;
    painter->fillRect(box, Qt::white);
    painter->setPen(Qt::black);
    painter->drawRect(box);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!sel.Empty()) {
      const QRect marked(textRect.left() + EditorX(fm, text, sel.Start()), box.top() + 2,
                         EditorX(fm, text, sel.End()) - EditorX(fm, text, sel.Start()), box.height() - 3);
      painter->fillRect(marked, option.palette.color(QPalette::Active, QPalette::Highlight));
      // The whole text is drawn a second time at the same place, clipped to the marked part. The
      // light letters so fall exactly over the dark ones, even where the selection cuts through a
      // glyph.
      painter->save();
      painter->setClipRect(marked);
      painter->setPen(option.palette.color(QPalette::Active, QPalette::HighlightedText));
      painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
      painter->restore();
    }
    // The caret is the moving end of the selection and can lie at its left or its right.
    const int caretX = textRect.left() + EditorX(fm, text, sel.caret);
    painter->setPen(Qt::black);
    painter->drawLine(caretX, box.top() + 3, caretX, box.bottom() - 3);
  }

  const GridView* view_;
};

}  // namespace

GridView::GridView(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QTableView(parent),
      ControlView(window, control, *this),
      model_(new DataGridModel(static_cast<DataGrid&>(control), this)) {
  setFocusPolicy(Qt::NoFocus);
  setHorizontalHeader(new FixedSizeHeader(Qt::Horizontal, this));
  setVerticalHeader(new FixedSizeHeader(Qt::Vertical, this));
  verticalHeader()->setHighlightSections(true);
  // Rows take their fixed height before the model arrives: set afterwards,
  // the header resizes every existing row one by one, a signal and a queued
  // row update each (half a megabyte and a long stall at 100,000 rows).
  verticalHeader()->setMinimumSectionSize(14);
  verticalHeader()->setDefaultSectionSize(DataGrid::kRowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->setFixedWidth(14);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // The title row as tall as the grid's own layout counts it, so that a
  // page (DataGrid::VisibleRows) is the rows on screen.
  horizontalHeader()->setFixedHeight(DataGrid::kRowHeight + 1);
  horizontalHeader()->setHighlightSections(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  horizontalHeader()->setMinimumSectionSize(8);
  // A click on a column title sorts by it (the grid's tools). With single
  // cell or row selection the view selects no column from its title.
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    DataGrid* g = Grid();
    if (!g || !g->Tools()) return;
    window_.Deliver([g, section] { return platform::ui::UserInput::GridTitleClick(*g, section); });
  });
  verticalHeader()->setSectionsClickable(false);
  auto* delegate = new GridCellDelegate(this);
  delegate->setParent(this);
  setItemDelegate(delegate);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  model_->OnCurrentMoved = [this] { SyncCurrent(Scroll::Always); };
  connect(model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to) { NoteChangedRows(from.row(), to.row()); });
  // A reload (new columns or rows) derives the widths anew.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { ApplyColumns(); });
  // Rows scrolled into sight are measured before they are painted.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { WidenRowsInSight(); });
  RefreshAll();
  ApplyOptions();
  ApplyColumns();
  SyncCurrent(Scroll::Always);
}

// The model is deleted later, by the base class, and its callback captures this view, so the
// callback is cut first.
GridView::~GridView() { model_->OnCurrentMoved = nullptr; }

// Gives null once control_ is null, which is why callers check the result.
DataGrid* GridView::Grid() const { return static_cast<DataGrid*>(control_); }

const DataGrid* GridView::EditingGrid() const {
  DataGrid* g = Grid();
  return g && g->EditorActive() ? g : nullptr;
}

bool GridView::InBlock(const QModelIndex& index) const {
  DataGrid* g = Grid();
  if (!g || !index.isValid()) return false;
  const auto block = g->Block();
  return block && block->Contains(index.row(), index.column());
}

void GridView::ApplySortIndicator() {
  DataGrid* g = Grid();
  const platform::ui::GridTools* tools = g ? g->Tools() : nullptr;
  const auto sorted = tools ? tools->Sorted() : std::nullopt;
  QHeaderView* header = horizontalHeader();
  // A sort can name a column that is not among those shown now; the arrow is then hidden.
  if (!sorted || sorted->first < 0 || sorted->first >= model_->columnCount()) {
    header->setSortIndicatorShown(false);
    return;
  }
  // The view's own sorting is not enabled, so this only places the arrow and leaves the rows
  // alone. The second member of the pair is true for a descending sort.
  header->setSortIndicator(sorted->first, sorted->second ? Qt::DescendingOrder : Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
}

QModelIndex GridView::EditingCell() const {
  DataGrid* g = Grid();
  if (!g || !g->EditorActive()) return {};
  // A row or column outside the model, such as -1, also gives an invalid index.
  return model_->index(g->Row(), g->SelectedIndex());
}

void GridView::ApplyColumns() {
  const auto& cols = model_->Columns();
  titleWidths_.clear();
  changedFrom_ = -1;
  changedTo_ = -1;
  for (std::size_t i = 0; i < cols.size(); ++i) setColumnWidth(static_cast<int>(i), cols[i].width);
  // The text's margins (EditorTextRect) and the grid line.
  QFont boldFont = horizontalHeader()->font();
  boldFont.setBold(true);
  const QFontMetrics bold(boldFont);
  for (int c = 0; c < model_->columnCount(); ++c)
    titleWidths_.push_back(bold.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                           12);
  WidenRowsInSight();
}

void GridView::WidenRowsInSight() {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
  // Before the first layout the viewport may not have its size yet: the
  // widget's own height (the declared one) bounds what can be in sight.
  const int height = std::max(viewport()->height(), this->height());
  const int page = height / rowHeight + 1;
  const int first = std::max(0, rowAt(0));
  WidenColumns(std::max(0, first - page), std::min(rows - 1, first + 2 * page));
}

void GridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  WidenRowsInSight();
}

// Rows change one value at a time (a paste or a spread posts row after row,
// each a dozen changes, the totals row with each): their texts are measured
// once, at the end of the input (FocusChanged) or when the event loop runs
// again, not once per change.
void GridView::NoteChangedRows(int firstRow, int lastRow) {
  if (firstRow < 0 || lastRow < firstRow) return;
  const bool pending = changedFrom_ >= 0;
  changedFrom_ = pending ? std::min(changedFrom_, firstRow) : firstRow;
  changedTo_ = pending ? std::max(changedTo_, lastRow) : lastRow;
  if (!pending) QTimer::singleShot(0, this, [this] { WidenChangedRows(); });
}

void GridView::WidenChangedRows() {
  const int from = changedFrom_, to = changedTo_;
  changedFrom_ = changedTo_ = -1;
  if (from >= 0) WidenColumns(from, to);
}

// A column is at least as wide as the screen declares it and widens to its
// widest text (a value, or its title) among the rows that have been in
// sight: a number is never cut or drawn smaller. A change of rows only
// widens, so that the grid does not jump as values are typed or rows come
// into sight; a reload derives the widths again (ApplyColumns).
void GridView::WidenColumns(int firstRow, int lastRow) {
  const QFontMetrics metrics(font());
  const int columns = model_->columnCount();
  const int last = std::min(lastRow, model_->rowCount() - 1);
  for (int c = 0; c < columns; ++c) {
    int needed = c < static_cast<int>(titleWidths_.size()) ? titleWidths_[static_cast<std::size_t>(c)] : 0;
    for (int r = std::max(0, firstRow); r <= last; ++r)
      needed = std::max(needed, metrics.horizontalAdvance(model_->index(r, c).data(Qt::DisplayRole).toString()) + 4);
    if (needed > columnWidth(c)) setColumnWidth(c, needed);
  }
}

void GridView::ApplyOptions() {
  DataGrid* g = Grid();
  if (!g) return;
  const auto o = g->Options();
  horizontalHeader()->setVisible(o.Has(platform::ui::dgTitles));
  verticalHeader()->setVisible(o.Has(platform::ui::dgIndicator));
  // Qt has a single switch for the lines in both directions, so either option turns on both.
  setShowGrid(o.Has(platform::ui::dgColLines) || o.Has(platform::ui::dgRowLines));
  horizontalHeader()->setSectionResizeMode(o.Has(platform::ui::dgColumnResize) ? QHeaderView::Interactive
                                                                               : QHeaderView::Fixed);
  setSelectionBehavior(o.Has(platform::ui::dgRowSelect) ? QAbstractItemView::SelectRows
                                                        : QAbstractItemView::SelectItems);
}

void GridView::SyncCurrent(Scroll scroll) {
  DataGrid* g = Grid();
  if (!g || !selectionModel()) return;
  const int row = g->Row();
  const int col = g->SelectedIndex();
  if (row < 0 || row >= model_->rowCount() || col < 0 || col >= model_->columnCount()) {
    selectionModel()->clearSelection();
    lastRow_ = row;
    return;
  }
  const QModelIndex idx = model_->index(row, col);
  const auto how = g->EditorActive() ? QItemSelectionModel::Clear : QItemSelectionModel::ClearAndSelect;
  const bool rowSelect = g->Options().Has(platform::ui::dgRowSelect);
  selectionModel()->setCurrentIndex(idx,
                                    how | (rowSelect ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
  if (scroll == Scroll::Always || row != lastRow_) scrollTo(idx, QAbstractItemView::EnsureVisible);
  lastRow_ = row;
  viewport()->update(visualRect(idx));
  ApplySortIndicator();
}

void GridView::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Columns:
    case Property::DataSource:
      model_->Reload();  // its reset applies the columns' widths
      break;
    case Property::Options: ApplyOptions(); break;
    case Property::SelectedColumn: SyncCurrent(Scroll::Always); break;
    case Property::GridEditor:
      model_->CurrentRowChanged();
      SyncCurrent(Scroll::WhenRowChanges);
      break;
    case Property::GridData: SyncCurrent(Scroll::WhenRowChanges); break;
    case Property::Selection:
      // The block grew, shrank or went: repaint what it covers.
      SyncCurrent(Scroll::Always);
      viewport()->update();
      break;
    case Property::Bounds:
      ControlView::Refresh(property);
      FitInAncestors();
      break;
    case Property::BorderStyle:
      setFrameShape(control_->GetBorderStyle() == platform::ui::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
      break;
    case Property::Color: ControlView::Refresh(property); break;
    default: ControlView::Refresh(property);
  }
}

// After every input: the tools record a sort once the rows are in their
// new order, so the title's indicator is settled here, and the rows the
// input changed widen their columns.
void GridView::FocusChanged(bool) {
  if (!control_) return;
  WidenChangedRows();
  ApplySortIndicator();
  viewport()->update();
}

void GridView::Detach() {
  // The model lets go of the grid and its data source before the view gives up its control.
  model_->Detach();
  ControlView::Detach();
}

bool GridView::event(QEvent* e) {
  // Input taken by the shared interception ends here and reaches neither Qt nor the handlers
  // below.
  if (InterceptInput(*e)) return true;
  if (e->type() == QEvent::ParentChange) {
    // Under a new parent the old chain of ancestors no longer applies, so the filters move before
    // the size is worked out.
    WatchAncestors();
    FitInAncestors();
  }
  return QTableView::event(e);
}

bool GridView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::ParentChange) {
    if (e->type() == QEvent::ParentChange) WatchAncestors();
    // The visible part depends on the ancestors' sizes and positions, so a change in one of them
    // is followed. The event itself still goes on to the base class.
    FitInAncestors();
  }
  return QTableView::eventFilter(watched, e);
}

void GridView::WatchAncestors() {
  // The entries are guarded pointers, because an ancestor may have been destroyed since it was
  // recorded; such an entry reads as null and is skipped.
  for (const QPointer<QWidget>& w : watched_)
    if (w) w->removeEventFilter(this);
  watched_.clear();
  // Goes up to and including the top-level window, then stops, so an owner of that window is not
  // watched.
  for (QWidget* p = parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    p->installEventFilter(this);
    watched_.emplace_back(p);
  }
}

// Shrinks the widget so that its right and bottom edges, where the scroll bars sit, are not cut
// off by a smaller ancestor. A 300 by 200 grid at 10, 10 in a panel of 200 by 150 becomes 190 by
// 140. The position is left alone, so a part hidden at the left or top does not count.
void GridView::FitInAncestors() {
  if (!control_ || !parentWidget()) return;
  if (watched_.empty()) WatchAncestors();
  // The grid's bounds and the part every ancestor shows, in the window's
  // coordinates.
  QPoint origin(control_->Left(), control_->Top());
  QRect sight(origin, QSize(control_->Width(), control_->Height()));
  for (QWidget* p = parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    // The visible part is cut in this ancestor's coordinates and then moved into those of the next
    // one up. The cut has to come before the move.
    sight &= p->rect();
    if (p->isWindow()) break;
    origin += p->pos();
    sight.translate(p->pos());
  }
  // QRect's right is the last pixel inside, hence the added 1. The clamp keeps the width at 1 or
  // more and no wider than the control's own.
  const int w = std::clamp(sight.right() - origin.x() + 1, 1, std::max(1, control_->Width()));
  const int h = std::clamp(sight.bottom() - origin.y() + 1, 1, std::max(1, control_->Height()));
  // A grid wholly out of sight keeps its size, and an unchanged size causes no needless layout.
  if (sight.isEmpty() || (w == width() && h == height())) return;
  resize(w, h);
}

// Needs a grid with its editor open; both callers make sure of that before they ask.
int GridView::EditorCharAt(const QPoint& point) const {
  DataGrid* g = Grid();
  const QRect textRect = EditorTextRect(visualRect(EditingCell()));
  return NearestEditorChar(QFontMetrics(font()), ToQString(g->EditorText()), point.x() - textRect.left());
}

void GridView::mousePressEvent(QMouseEvent* e) {
  e->accept();
  DataGrid* g = Grid();
  if (!g) return;
  const QPoint at = e->position().toPoint();
  const QModelIndex idx = indexAt(at);
  if (e->button() == Qt::RightButton) {
    // As in a spreadsheet, a right click first makes the clicked cell
    // current (a block it falls in stays), so that the menu acts on it.
    if (!idx.isValid() || idx.column() >= static_cast<int>(model_->Columns().size()) || InBlock(idx) ||
        (g->Row() == idx.row() && g->SelectedIndex() == idx.column()))
      return;
    const int row = idx.row();
    const std::string field = model_->Columns()[static_cast<std::size_t>(idx.column())].fieldName;
    window_.Deliver([g, row, field] { return platform::ui::UserInput::GridCell(*g, row, field, ""); });
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  if (idx.isValid() && idx == EditingCell()) {
    editorAnchor_ = EditorCharAt(at);
    const int start = editorAnchor_;
    window_.Deliver([g, start] { return platform::ui::UserInput::GridEditorSelect(*g, start, 0); });
    return;
  }
  if (!idx.isValid() || idx.column() >= static_cast<int>(model_->Columns().size())) {
    RouteFocusFromMouse();
    return;
  }
  const int row = idx.row();
  const std::string field = model_->Columns()[static_cast<std::size_t>(idx.column())].fieldName;
  const int col = g->SelectedIndex();
  const auto& cols = model_->Columns();
  if (e->modifiers().testFlag(Qt::ShiftModifier) && g->Row() >= 0 && col >= 0 &&
      col < static_cast<int>(cols.size())) {
    // Shift+click: the block from the current cell, which stays current,
    // to the cell clicked.
    const int from = g->Row();
    const std::string fromField = cols[static_cast<std::size_t>(col)].fieldName;
    window_.Deliver([g, from, fromField, row, field] {
      return platform::ui::UserInput::GridCells(*g, from, fromField, row, field);
    });
    return;
  }
  window_.Deliver([g, row, field] { return platform::ui::UserInput::GridCell(*g, row, field, ""); });
  if (g->Row() == row && g->SelectedIndex() == idx.column()) dragFrom_ = idx;
}

void GridView::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  DataGrid* g = Grid();
  // A drag that began on a cell comes first; the code after it handles a drag inside the open
  // editor's text.
  if (g && dragFrom_.isValid() && (e->buttons() & Qt::LeftButton)) {
    DragTo(e->position().toPoint());
    return;
  }
  if (!g || editorAnchor_ < 0 || !(e->buttons() & Qt::LeftButton) || !g->EditorActive()) return;
  const int at = EditorCharAt(e->position().toPoint());
  // Many mouse moves stay within one character, and those deliver no input.
  if (g->EditorSelection() == platform::ui::TextSelection{editorAnchor_, at}) return;
  const int start = editorAnchor_;
  // The length is signed. Pressing at character 5 and dragging back to 2 gives start 5 and length
  // -3, which leaves the caret at the moving end.
  window_.Deliver([g, start, at] { return platform::ui::UserInput::GridEditorSelect(*g, start, at - start); });
}

void GridView::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  // Ends both kinds of drag, so moves without a new press change nothing.
  editorAnchor_ = -1;
  dragFrom_ = QPersistentModelIndex();
  dragTo_ = QPersistentModelIndex();
}

// A drag from the cell pressed: the block from it (current) to the cell
// under the mouse, delivered each time the mouse reaches another cell.
void GridView::DragTo(const QPoint& at) {
  DataGrid* g = Grid();
  const QModelIndex idx = indexAt(at);
  const auto& cols = model_->Columns();
  if (!idx.isValid() || idx == QModelIndex(dragTo_) || idx.column() >= static_cast<int>(cols.size()) ||
      dragFrom_.column() >= static_cast<int>(cols.size()))
    return;
  if (!dragTo_.isValid() && idx == QModelIndex(dragFrom_)) return;
  dragTo_ = idx;
  const int row = dragFrom_.row(), toRow = idx.row();
  const std::string field = cols[static_cast<std::size_t>(dragFrom_.column())].fieldName;
  const std::string toField = cols[static_cast<std::size_t>(idx.column())].fieldName;
  window_.Deliver(
      [g, row, field, toRow, toField] { return platform::ui::UserInput::GridCells(*g, row, field, toRow, toField); });
  scrollTo(idx, QAbstractItemView::EnsureVisible);
}

// A double click opens the cell's editor (as F2), or selects all of it.
void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  DataGrid* g = Grid();
  if (!g || e->button() != Qt::LeftButton) return;
  editorAnchor_ = -1;
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (!idx.isValid() || idx != model_->index(g->Row(), g->SelectedIndex())) return;
  if (g->EditorActive()) {
    const int size = platform::ui::CharCount(g->EditorText());
    window_.Deliver([g, size] { return platform::ui::UserInput::GridEditorSelect(*g, 0, size); });
  } else if (g->CanEditCell()) {
    window_.Deliver(
        [g] { return platform::ui::UserInput::Key(*g, platform::ui::KeyStroke::Of(platform::ui::Key::F2)); });
  }
}

QRect GridView::CurrentRowOnScreen() const {
  DataGrid* g = Grid();
  if (!g || !isVisible() || model_->columnCount() == 0) return {};
  const int row = g->Row();
  if (row < 0 || row >= model_->rowCount()) return {};
  const QRect cell = visualRect(model_->index(row, 0));
  const QRect line = QRect(0, cell.top(), viewport()->width(), cell.height()) & viewport()->rect();
  if (line.isEmpty()) return {};
  return QRect(viewport()->mapToGlobal(line.topLeft()), line.size());
}

QPoint GridView::PopupAnchor() const {
  DataGrid* g = Grid();
  const QModelIndex idx = g ? model_->index(g->Row(), g->SelectedIndex()) : QModelIndex();
  const QRect r = idx.isValid() ? visualRect(idx) : QRect();
  // With no current cell, or one scrolled out of view, the base class chooses the place.
  if (!r.isValid() || !viewport()->rect().intersects(r)) return ControlView::PopupAnchor();
  // A row cut off by the lower edge would put the menu outside the grid. A cell bottom of 205 in a
  // viewport 200 high is therefore taken as 199.
  return viewport()->mapToGlobal(QPoint(r.left() + 2, std::min(r.bottom(), viewport()->height() - 1)));
}

void GridView::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  ShowPopupMenu(e->globalPos());
}

// Grid() casts without a check, so this class may be registered only for controls that are a
// DataGrid.
void GridView::RegisterView(ViewRegistry& registry) { registry.Add("TDBGrid", MakeView<GridView>); }

}  // namespace frontends::qt
