/*
 * Shows a dataset's rows in the front end's pick list and turns the user's choice into either a
 * move of the dataset or a joined list of keys. Both entry points check the source, split the
 * title, leave early on an empty dataset and build the same request. The row index in that request
 * is the dataset row number, and the answers are read back on that basis.
 */
#include "services/Pesquisa.h"

#include <algorithm>
#include <optional>
#include <set>

#include "platform/data/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiError.h"

namespace services {

namespace {

using platform::data::ClientDataSet;
using platform::data::Field;

struct SplitTitle {
  std::string title;
  std::optional<std::string> emptyText;
};

// Cuts at the first bar only, so "Clientes|Nada|aqui" gives title "Clientes" and empty text
// "Nada|aqui". "Clientes|" gives an empty text that is present but blank, which ShowEmpty treats
// like none.
SplitTitle Split(const std::string& title) {
  std::size_t bar = title.find('|');
  if (bar == std::string::npos) return {title, std::nullopt};
  return {title.substr(0, bar), title.substr(bar + 1)};
}

ClientDataSet& DataSetOf(platform::data::DataSource* source, const char* caller) {
  if (!source) throw platform::ui::UiError(std::string(caller) + ": no data source");
  if (!source->DataSet())
    throw platform::ui::UiError(std::string(caller) + ": data source '" + source->Name() + "' has no dataset");
  return *source->DataSet();
}

bool IsEmpty(const ClientDataSet& ds) { return !ds.Active() || ds.RecordCount() == 0; }

// Columns and cells both follow the order of the visible fields gathered once, so they stay
// aligned. Cells are read by row number, without moving the dataset here.
platform::ui::PickListRequest BuildRequest(const ClientDataSet& ds, const SplitTitle& title) {
  platform::ui::PickListRequest request;
  request.title = title.title;
  request.emptyText = title.emptyText;
  std::vector<const Field*> shown;
  for (const Field* f : ds.Fields())
    if (f->Visible()) shown.push_back(f);
  for (const Field* f : shown) request.columns.push_back({f->DisplayLabel(), f->DisplayWidth()});
  const int rows = ds.Active() ? ds.RecordCount() : 0;
  request.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    cells.reserve(shown.size());
    for (const Field* f : shown) cells.push_back(f->DisplayTextAt(r));
    request.rows.push_back(std::move(cells));
  }
  return request;
}

void ShowEmpty(const SplitTitle& title) {
  if (title.emptyText && !title.emptyText->empty())
    platform::ui::app().ShowMessage(platform::ui::mtError, *title.emptyText);
}

// Drops empty pieces and keeps blanks: "0001,,0003," gives "0001" and "0003". The loop also runs
// with start equal to the size, where find fails and the empty tail is skipped.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) keys.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return keys;
}

}  // namespace

bool Pesquisar(platform::data::DataSource* source, const std::string& title, bool /*incrementalSearch*/,
               bool showEmptyError) {
  ClientDataSet& ds = DataSetOf(source, "Pesquisar");
  SplitTitle parts = Split(title);
  if (IsEmpty(ds)) {
    if (showEmptyError) ShowEmpty(parts);
    return false;
  }
  platform::ui::PickListRequest request = BuildRequest(ds, parts);
  std::optional<std::size_t> picked = platform::ui::app().PickList(request);
  if (!picked) return false;
  // The list may have changed the dataset through a handler; never move past its end.
  if (!ds.Active() || *picked >= static_cast<std::size_t>(ds.RecordCount())) return false;
  ds.MoveTo(static_cast<int>(*picked));
  return true;
}

bool PesquisaLista(platform::data::DataSource* source, const std::string& keyField, const std::string& title,
                   bool /*incrementalSearch*/, std::string& list) {
  ClientDataSet& ds = DataSetOf(source, "PesquisaLista");
  // Looked up before the empty check, so a wrong keyField is reported even when there are no rows.
  const Field& key = ds.FieldByName(keyField);
  SplitTitle parts = Split(title);
  if (IsEmpty(ds)) {
    ShowEmpty(parts);
    return false;
  }
  platform::ui::PickListRequest request = BuildRequest(ds, parts);
  request.multi = true;
  {
    std::vector<std::string> listed = SplitList(list);
    // A set makes the lookup per row cheap and ignores repeated keys; keys of the list that match
    // no row mark nothing.
    std::set<std::string> wanted(listed.begin(), listed.end());
    for (int r = 0; r < ds.RecordCount(); ++r)
      if (wanted.count(key.ValueAt(r).toString())) request.preselected.push_back(static_cast<std::size_t>(r));
  }
  std::optional<std::vector<std::size_t>> marked = platform::ui::app().MultiPickList(request);
  if (!marked) return false;
  std::vector<std::size_t> rows = *marked;
  // Marks may come in any order or twice: 2, 0, 2 becomes 0, 2, which gives dataset order and one
  // key per row.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::string joined;
  for (std::size_t r : rows) {
    // The row count is read again after the dialog, so a mark beyond the present end is skipped.
    if (r >= static_cast<std::size_t>(ds.RecordCount())) continue;
    if (!joined.empty()) joined += ',';
    joined += key.ValueAt(static_cast<int>(r)).toString();
  }
  list = joined;
  return true;
}

}  // namespace services
