/*
 * Lets the user choose rows from a request through a filter box and a table. The rows sit in a
 * QStandardItemModel in request order, and a FoldingFilter between it and the table hides those
 * that do not match. A row number from the table must therefore go through mapToSource before it
 * means a request row. Typing changes the filter box, whose textChanged signal leads to
 * FilterChanged; Enter, OK or a double click in a single pick leads to Confirm, which stores
 * result_ for Run to return. In a multi-pick the check marks live in column 0 of the source model.
 */
#include "frontends/qt/PickListDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "frontends/qt/Palette.h"
#include "platform/ui/TextEditing.h"

namespace frontends::qt {

namespace {

// Keeps the rows with the filter's text in any column, ignoring case and
// accents ("sao" keeps "São Paulo"), as the platform's search boxes do.
class FoldingFilter : public QSortFilterProxyModel {
 public:
  explicit FoldingFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

  void SetFilter(const QString& text) {
    filter_ = FromQString(text);
    invalidateRowsFilter();
  }

 protected:
  // One matching column is enough to keep a row, and an empty filter keeps every row without
  // looking at the cells.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (filter_.empty()) return true;
    const QAbstractItemModel* source = sourceModel();
    for (int c = 0; c < source->columnCount(parent); ++c)
      if (platform::ui::MatchesFilter(FromQString(source->index(row, c, parent).data().toString()), filter_))
        return true;
    return false;
  }

 private:
  std::string filter_;
};

}  // namespace

PickListDialog::PickListDialog(const platform::ui::PickListRequest& request, QWidget* parent)
    : QDialog(parent),
      multi_(request.multi),
      filter_(new QLineEdit(this)),
      view_(new QTableView(this)),
      model_(new QStandardItemModel(this)),
      proxy_(new FoldingFilter(this)) {
  std::string title = request.title;
  // Only the part before the first "|" becomes the window title: "Clientes|abc" shows as
  // "Clientes".
  if (auto bar = title.find('|'); bar != std::string::npos) title.resize(bar);
  setWindowTitle(ToQString(title));
  setObjectName(QStringLiteral("pickList"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  // There is at least one column even if the request names none, since the check marks and Confirm
  // use the item in column 0.
  const int columnCount = std::max<int>(1, static_cast<int>(request.columns.size()));
  model_->setColumnCount(columnCount);
  for (int c = 0; c < static_cast<int>(request.columns.size()); ++c)
    model_->setHeaderData(c, Qt::Horizontal, ToQString(request.columns[static_cast<std::size_t>(c)].title));
  model_->setRowCount(static_cast<int>(request.rows.size()));
  for (std::size_t r = 0; r < request.rows.size(); ++r) {
    for (int c = 0; c < columnCount; ++c) {
      const auto& row = request.rows[r];
      // A row with fewer cells than columns is filled up with empty items, so model_->item() finds
      // one in every cell.
      auto* item = new QStandardItem(c < static_cast<int>(row.size()) ? ToQString(row[static_cast<std::size_t>(c)])
                                                                      : QString());
      item->setEditable(false);
      if (multi_ && c == 0) {
        item->setCheckable(true);
        item->setCheckState(Qt::Unchecked);
      }
      model_->setItem(static_cast<int>(r), c, item);
    }
  }
  // Preselected indexes past the last row are skipped.
  for (std::size_t r : request.preselected)
    if (r < request.rows.size()) model_->item(static_cast<int>(r), 0)->setCheckState(Qt::Checked);

  proxy_->setSourceModel(model_);
  view_->setModel(proxy_);
  view_->setObjectName(QStringLiteral("pickRows"));
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(20);
  view_->horizontalHeader()->setStretchLastSection(true);
  view_->setWordWrap(false);
  for (int c = 0; c < static_cast<int>(request.columns.size()); ++c) {
    const int chars = request.columns[static_cast<std::size_t>(c)].width;
    // A width of 10 characters gives 10 * 8 + 12 = 92 pixels, or 116 in the first column of a
    // multi-pick, which also holds the check box. A width of 0 or less gives 120. The last column
    // stretches beyond this to fill the table.
    view_->setColumnWidth(c, chars > 0 ? chars * 8 + 12 + (multi_ && c == 0 ? 24 : 0) : 120);
  }

  filter_->setObjectName(QStringLiteral("pickFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filtrar"));
  // Both widgets pass their keys through eventFilter first, so Enter and the arrows work the same
  // whichever has the focus.
  filter_->installEventFilter(this);
  view_->installEventFilter(this);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  ok->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(filter_, &QLineEdit::textChanged, this, [this] { FilterChanged(); });
  connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!multi_) {
      Confirm();
      return;
    }
    // The mark is in column 0 whichever cell was clicked. If the filter leaves source rows 3 and
    // 7, a click on the second row shown maps to 7.
    QStandardItem* item = model_->item(proxy_->mapToSource(index).row(), 0);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Procurar:"), this);
  layout->addWidget(label);
  layout->addWidget(filter_);
  layout->addWidget(view_, 1);
  layout->addWidget(buttons);
  resize(520, 380);
  // A list picked before opens on its first marked row, in sight.
  if (multi_ && !request.preselected.empty() && request.preselected.front() < request.rows.size()) {
    const QModelIndex first = proxy_->mapFromSource(model_->index(static_cast<int>(request.preselected.front()), 0));
    view_->setCurrentIndex(first);
    view_->scrollTo(first);
  }
  // Comes after the preselected row was made current, which it then leaves alone.
  SelectFirstIfNone();
  if (multi_) view_->setFocus();
  else filter_->setFocus();
}

// Keeps a row current as long as any is shown, so that Enter has something to act on after the
// filter changes. A current row that still passes the filter is kept; if no row passes, there is
// none.
void PickListDialog::SelectFirstIfNone() {
  QModelIndex current = view_->currentIndex();
  if (current.isValid()) return;
  if (proxy_->rowCount() > 0) view_->setCurrentIndex(proxy_->index(0, 0));
}

void PickListDialog::FilterChanged() {
  // The cast holds because the constructor puts nothing but a FoldingFilter into proxy_.
  static_cast<FoldingFilter*>(proxy_)->SetFilter(filter_->text());
  SelectFirstIfNone();
}

// A multi-pick reads the marks from the source model, not from the filtered view, so rows marked
// earlier and now hidden by the filter still count, and the result is ascending. With nothing
// marked it is an empty list, which differs from the nullopt of a cancelled dialog.
void PickListDialog::Confirm() {
  std::vector<std::size_t> rows;
  if (multi_) {
    for (int r = 0; r < model_->rowCount(); ++r)
      if (model_->item(r, 0)->checkState() == Qt::Checked) rows.push_back(static_cast<std::size_t>(r));
  } else {
    const QModelIndex current = view_->currentIndex();
    // When the filter leaves no row, a single pick stays open instead of closing without a result.
    if (!current.isValid()) return;
    rows.push_back(static_cast<std::size_t>(proxy_->mapToSource(current).row()));
  }
  result_ = rows;
  accept();
}

bool PickListDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    // Returning true uses the key up, so the dialog's own handling of Enter does not run as well.
    case Qt::Key_Enter: Confirm(); return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (watched == filter_) {
        // The copy passes through this filter again with view_ as the watched object, skips this
        // branch and reaches the table. The focus stays in the filter box.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(view_, &copy);
        return true;
      }
      break;
    default: break;
  }
  // Space is left to the table, where it toggles the mark. Keys without printable text, such as
  // Tab, also go on; setText triggers FilterChanged just as typing in the box does.
  if (watched == view_ && multi_ && key->key() != Qt::Key_Space && !key->text().isEmpty() &&
      key->text().at(0).isPrint()) {
    filter_->setText(filter_->text() + key->text());
    return true;
  }
  if (watched == view_ && multi_ && key->key() == Qt::Key_Backspace) {
    QString t = filter_->text();
    t.chop(1);
    filter_->setText(t);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

std::optional<std::vector<std::size_t>> PickListDialog::Run() {
  // Clears the rows of an earlier run, so that cancelling this one gives nullopt.
  result_.reset();
  exec();
  return result_;
}

}  // namespace frontends::qt
