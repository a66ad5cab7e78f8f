#pragma once
// DataGridModel: a QAbstractTableModel over a platform DataGrid: one row per
// record of the grid's dataset, one column per display column of the grid.
// Cells are the texts the grid shows (display formats and edit masks
// applied, the cell editor's text for the cell being edited); nothing is
// copied, so 10,000 rows cost what the visible cells cost.
//
// It follows the dataset through the grid's DataSource with the row-level
// DataSetObserver notifications: a changed row repaints that row only;
// inserts, deletes and reloads reset the model; a scroll moves the row
// indicator. The model never edits: typing goes through the grid control.

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "platform/data/DataSetObserver.h"
#include "platform/ui/GridColumn.h"

namespace platform::data {
class DataSource;
class Field;
}  // namespace platform::data
namespace platform::ui {
class DataGrid;
}

namespace frontends::qt {

class DataGridModel : public QAbstractTableModel, private platform::data::DataSetObserver {
 public:
  DataGridModel(platform::ui::DataGrid& grid, QObject* parent);
  ~DataGridModel() override;

  // The grid is going away: no more reads.
  void Detach();
  // The grid's data source, column list or field layout changed: re-read.
  void Reload();
  // The cell editor opened, changed or closed: repaint the current row.
  void CurrentRowChanged();

  const std::vector<platform::ui::GridColumn>& Columns() const { return columns_; }
  // Called after the current row moved or the model was reset.
  std::function<void()> OnCurrentMoved;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void Attach();
  void CacheColumns();
  // The row's cells, and its indicator when it may show another state.
  void RepaintRow(int row, bool indicator = true);
  // DataSetObserver
  void StateChanged() override;
  void RecordChanged(int rowIndex) override;
  void DataSetChanged() override;
  void Scrolled(int oldIndex, int newIndex) override;
  void FieldLayoutChanged() override;
  void DataSetDestroying() override;

  platform::ui::DataGrid* grid_;
  platform::data::DataSource* source_ = nullptr;
  std::vector<platform::ui::GridColumn> columns_;
  std::vector<platform::data::Field*> fields_;  // per column; nullptr when unknown
  int rows_ = 0;
};

}  // namespace frontends::qt
