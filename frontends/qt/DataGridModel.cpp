/*
 * Presents a grid's dataset to a Qt table view, reading cell texts on demand and caching only the
 * columns, their fields and the row count. Dataset notifications arrive through the data source:
 * content or layout changes lead to Reload, which rebuilds the cache inside a model reset, while
 * value changes and scrolls just repaint rows.
 */
#include "frontends/qt/DataGridModel.h"

#include "frontends/qt/Palette.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DataGrid.h"

namespace frontends::qt {

using platform::data::ClientDataSet;
using platform::data::DataSetState;
using platform::data::FieldType;
using platform::ui::Alignment;

namespace {

Qt::Alignment ToQtAlignment(Alignment a, bool numeric) {
  switch (a) {
    case platform::ui::taLeftJustify: return Qt::AlignLeft | Qt::AlignVCenter;
    case platform::ui::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case platform::ui::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case platform::ui::taDefault: break;
  }
  // Only the default alignment looks at the type: numbers go right, everything else left.
  return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

bool Numeric(const platform::data::Field* f) {
  return f && (f->DataType() == FieldType::Float || f->DataType() == FieldType::Integer);
}

}  // namespace

DataGridModel::DataGridModel(platform::ui::DataGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(&grid) {
  Attach();
  CacheColumns();
}

DataGridModel::~DataGridModel() { Detach(); }

void DataGridModel::Attach() {
  source_ = grid_ ? grid_->GetDataSource() : nullptr;
  if (source_) source_->AddObserver(this);
}

// The destructor calls this too, so a second call must do nothing: by then source_ and grid_ are
// null and it returns early.
void DataGridModel::Detach() {
  if (source_) source_->RemoveObserver(this);
  source_ = nullptr;
  if (!grid_) return;
  beginResetModel();
  grid_ = nullptr;
  columns_.clear();
  fields_.clear();
  rows_ = 0;
  endResetModel();
}

void DataGridModel::CacheColumns() {
  columns_.clear();
  fields_.clear();
  rows_ = 0;
  if (!grid_) return;
  columns_ = grid_->DisplayColumns();
  ClientDataSet* ds = grid_->DataSet();
  // An unknown field still takes a slot as nullptr, because data() indexes columns_ and fields_
  // with the same column number.
  for (const auto& c : columns_) fields_.push_back(ds ? ds->FindField(c.fieldName) : nullptr);
  // Held until the next reset, because Qt expects the row count to change only along with a model
  // notification.
  rows_ = ds && ds->Active() ? ds->RecordCount() : 0;
}

void DataGridModel::Reload() {
  if (!grid_) return;
  beginResetModel();
  // The grid may have been given another data source; the observer has to leave the old one before
  // Attach overwrites source_.
  if (source_ != grid_->GetDataSource()) {
    if (source_) source_->RemoveObserver(this);
    Attach();
  }
  CacheColumns();
  endResetModel();
  if (OnCurrentMoved) OnCurrentMoved();
}

int DataGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const {
  if (!grid_ || !index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
  const auto col = static_cast<std::size_t>(index.column());
  platform::data::Field* f = fields_[col];
  if (role == Qt::DisplayRole) {
    ClientDataSet* ds = grid_->DataSet();
    // The dataset can be shorter than the cached count until a reset: with rows_ 3 and 2 records
    // left, row 2 passes the check above and must stop here.
    if (!f || !ds || !ds->Active() || index.row() >= ds->RecordCount()) return {};
    // The current row may hold the cell editor's text, so the grid is asked for it; other rows
    // come straight from the field.
    if (index.row() == ds->CurrentIndex()) return ToQString(grid_->CellText(index.row(), columns_[col].fieldName));
    return ToQString(f->DisplayTextAt(index.row()));
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToQtAlignment(columns_[col].alignment, Numeric(f)));
  return {};
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!grid_ || section < 0) return {};
  if (orientation == Qt::Horizontal) {
    if (section >= columnCount()) return {};
    const auto& c = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return ToQString(grid_->TitleText(c));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToQtAlignment(c.title.alignment, false));
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  ClientDataSet* ds = grid_->DataSet();
  // The vertical header is the row indicator, blank except on the current row.
  if (!ds || !ds->Active() || section != ds->CurrentIndex()) return QString();
  switch (ds->State()) {
    case DataSetState::Edit: return QStringLiteral("I");
    case DataSetState::Insert: return QStringLiteral("*");
    default: return QStringLiteral(">");
  }
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void DataGridModel::RepaintRow(int row, bool indicator) {
  // Rows outside the cache, such as -1, are ignored; with no columns the last index would be
  // column -1, which is invalid.
  if (row < 0 || row >= rows_ || columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  if (indicator) emit headerDataChanged(Qt::Vertical, row, row);
}

void DataGridModel::CurrentRowChanged() {
  if (ClientDataSet* ds = grid_ ? grid_->DataSet() : nullptr) RepaintRow(ds->CurrentIndex());
}

void DataGridModel::StateChanged() {
  CurrentRowChanged();
  if (OnCurrentMoved) OnCurrentMoved();
}

// A value of the row changed; its indicator did not (the state did not).
void DataGridModel::RecordChanged(int rowIndex) { RepaintRow(rowIndex, false); }

void DataGridModel::DataSetChanged() { Reload(); }

void DataGridModel::Scrolled(int oldIndex, int newIndex) {
  RepaintRow(oldIndex);
  RepaintRow(newIndex);
  if (OnCurrentMoved) OnCurrentMoved();
}

void DataGridModel::FieldLayoutChanged() { Reload(); }

// The cached field pointers come from the dataset being destroyed, so they must go now; grid_ and
// source_ stay, so a later Reload can fill the model again.
void DataGridModel::DataSetDestroying() {
  beginResetModel();
  columns_.clear();
  fields_.clear();
  rows_ = 0;
  endResetModel();
}

}  // namespace frontends::qt
