#pragma once
// The house pick lists over a data source's dataset, shown through the
// front end (Application::PickList / MultiPickList).
//
// Columns are the dataset's visible fields (title: display label, width:
// display width in characters); rows the fields' display texts, one list
// row per dataset row, in dataset order. A closed dataset counts as empty.

#include <string>

namespace platform::data {
class DataSource;
}

namespace services {

// One-row pick list. title is "Dialog title|Text for an empty list" (no bar:
// all title, no empty text). When the dataset is empty, showEmptyError true
// shows the empty text (when there is one) as an error message, and no
// list is shown; the result is false. On a pick the dataset moves to the
// picked row and the result is true; a cancel gives false and leaves the
// dataset where it was. incrementalSearch is passed on as a hint only (the
// front ends offer no type-ahead search). REQUIRES: source and its dataset
// not null (platform::ui::UiError otherwise).
bool Pesquisar(platform::data::DataSource* source, const std::string& title, bool incrementalSearch,
               bool showEmptyError);

// Multi-pick list. title as for Pesquisar. On confirm, list becomes the
// keyField values (AsString) of the marked rows in dataset order, joined by
// "," without blanks ("0001,0003"; "" when none is marked) and the result
// is true. On cancel, or with an empty dataset (its empty text shown as an
// error message when the title has one), list is left unchanged and the
// result is false. The rows whose key is already in list start marked, so
// a list picked before is shown, never hidden from the user about to
// confirm it. incrementalSearch as for Pesquisar. The dataset does not
// move. REQUIRES: source, its dataset and keyField exist (UiError /
// platform::data::DataError).
bool PesquisaLista(platform::data::DataSource* source, const std::string& keyField, const std::string& title,
                   bool incrementalSearch, std::string& list);

}  // namespace services
