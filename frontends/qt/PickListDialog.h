#pragma once
// PickListDialog: the pick list (one row) and the multi-pick list (rows
// marked with check boxes) over the rows a request carries, with a filter
// box above the list that keeps the rows containing its text in any column,
// ignoring case and accents ("escritorio" finds "Escritório"). A multi-pick
// opens with the request's preselected rows marked, the first of them
// current.
//
// Keyboard: single pick: the filter box has the focus; Up, Down, PageUp and
// PageDown move in the list; Enter picks the current row; Escape cancels.
// Multi-pick: the list has the focus; Space marks or unmarks the current
// row; other characters go to the filter box; Enter confirms the marks.
// A double click picks (single) or toggles (multi).

#include <QDialog>
#include <optional>
#include <vector>

#include "platform/ui/FrontEnd.h"

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace frontends::qt {

class PickListDialog : public QDialog {
  Q_OBJECT

 public:
  PickListDialog(const platform::ui::PickListRequest& request, QWidget* parent);

  // Runs the dialog modally: the picked rows (indexes into request.rows,
  // ascending; one for a single pick), or nullopt when cancelled.
  std::optional<std::vector<std::size_t>> Run();

  QLineEdit& FilterBox() const { return *filter_; }
  QTableView& List() const { return *view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Confirm();
  void FilterChanged();
  void SelectFirstIfNone();

  bool multi_;
  QLineEdit* filter_;
  QTableView* view_;
  QStandardItemModel* model_;
  QSortFilterProxyModel* proxy_;
  std::optional<std::vector<std::size_t>> result_;
};

}  // namespace frontends::qt
