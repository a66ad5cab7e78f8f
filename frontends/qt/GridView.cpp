#include "frontends/qt/GridView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "frontends/qt/DataGridModel.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::DataGrid;
using platform::ui::GridOption;
using platform::ui::Property;

namespace {

// Paints the cells as the classic grid does: text close to the cell's
// edges, cut off rather than shortened with an ellipsis, the current cell
// highlighted, and the cell whose editor is open as a white edit box with
// a caret.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  explicit GridCellDelegate(const GridView* view) : QStyledItemDelegate(nullptr), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    const QRect r = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect textRect = r.adjusted(2, 0, -1, 0);
    painter->setClipRect(r);
    painter->setFont(option.font);
    if (index == view_->EditingCell()) {
      const QRect box = r.adjusted(0, 0, -1, -1);
      painter->fillRect(box, Qt::white);
      painter->setPen(Qt::black);
      painter->drawRect(box);
      painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
      const int caretX = textRect.left() + option.fontMetrics.horizontalAdvance(text) + 1;
      painter->drawLine(caretX, box.top() + 3, caretX, box.bottom() - 3);
      painter->restore();
      return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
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
  const GridView* view_;
};

}  // namespace

GridView::GridView(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QTableView(parent), ControlView(window, control, *this),
      model_(new DataGridModel(static_cast<DataGrid&>(control), this)) {
  setFocusPolicy(Qt::NoFocus);
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumSectionSize(14);
  verticalHeader()->setFixedWidth(14);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumSectionSize(8);
  horizontalHeader()->setSectionsClickable(false);
  verticalHeader()->setSectionsClickable(false);
  auto* delegate = new GridCellDelegate(this);
  delegate->setParent(this);
  setItemDelegate(delegate);
  model_->OnCurrentMoved = [this] { SyncCurrent(Scroll::Always); };
  RefreshAll();
  ApplyOptions();
  ApplyColumns();
  SyncCurrent(Scroll::Always);
}

GridView::~GridView() { model_->OnCurrentMoved = nullptr; }

DataGrid* GridView::Grid() const { return static_cast<DataGrid*>(control_); }

QModelIndex GridView::EditingCell() const {
  DataGrid* g = Grid();
  if (!g || !g->EditorActive()) return {};
  return model_->index(g->Row(), g->SelectedIndex());
}

void GridView::ApplyColumns() {
  const auto& cols = model_->Columns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    setColumnWidth(static_cast<int>(i), cols[i].width);
}

void GridView::ApplyOptions() {
  DataGrid* g = Grid();
  if (!g) return;
  const auto o = g->Options();
  horizontalHeader()->setVisible(o.Has(platform::ui::dgTitles));
  verticalHeader()->setVisible(o.Has(platform::ui::dgIndicator));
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
  selectionModel()->setCurrentIndex(idx, how | (rowSelect ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
  if (scroll == Scroll::Always || row != lastRow_) scrollTo(idx, QAbstractItemView::EnsureVisible);
  lastRow_ = row;
  viewport()->update(visualRect(idx));
}

void GridView::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Columns:
    case Property::DataSource:
      model_->Reload();
      ApplyColumns();
      break;
    case Property::Options:
      ApplyOptions();
      break;
    case Property::SelectedColumn:
      SyncCurrent(Scroll::Always);
      break;
    case Property::GridEditor:
      model_->CurrentRowChanged();
      SyncCurrent(Scroll::WhenRowChanges);
      break;
    case Property::GridData:
      SyncCurrent(Scroll::WhenRowChanges);
      break;
    case Property::BorderStyle:
      setFrameShape(control_->GetBorderStyle() == platform::ui::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
      break;
    case Property::Color:
      ControlView::Refresh(property);
      break;
    default:
      ControlView::Refresh(property);
  }
}

void GridView::FocusChanged(bool) {
  if (control_) viewport()->update();
}

void GridView::Detach() {
  model_->Detach();
  ControlView::Detach();
}

void GridView::MovePage(int direction) {
  DataGrid* g = Grid();
  auto* ds = g ? g->DataSet() : nullptr;
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
  const int target = std::clamp(g->Row() + direction * page, 0, ds->RecordCount() - 1);
  if (target == g->Row()) return;
  window_.Deliver([g, target] { return platform::ui::UserInput::GridRow(*g, target); });
}

bool GridView::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress && control_) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() == Qt::NoModifier && (k->key() == Qt::Key_PageDown || k->key() == Qt::Key_PageUp)) {
      MovePage(k->key() == Qt::Key_PageDown ? 1 : -1);
      return true;
    }
  }
  if (InterceptInput(*e)) return true;
  return QTableView::event(e);
}

void GridView::mousePressEvent(QMouseEvent* e) {
  e->accept();
  DataGrid* g = Grid();
  if (!g) return;
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (!idx.isValid() || idx.column() >= static_cast<int>(model_->Columns().size())) {
    RouteFocusFromMouse();
    return;
  }
  const int row = idx.row();
  const std::string field = model_->Columns()[static_cast<std::size_t>(idx.column())].fieldName;
  window_.Deliver([g, row, field] { return platform::ui::UserInput::GridCell(*g, row, field, ""); });
}

void GridView::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
void GridView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void GridView::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void GridView::RegisterView(ViewRegistry& registry) { registry.Add("TDBGrid", MakeView<GridView>); }

}  // namespace frontends::qt
