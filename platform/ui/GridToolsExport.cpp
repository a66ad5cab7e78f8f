/*
 * Builds the whole sheet in memory as semicolon-separated text, then writes it to a temporary file
 * beside the target and renames that into place. AskAndExport settles the path and hands it to
 * ExportTo, which emits a title line, one line per record of an active data set and, when a totals
 * grid has data, a closing line matched to the columns by title. Titles, cells and totals pass
 * through CsvCell, and NumericColumn tells it which values skip the spreadsheet mark.
 */
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/SpreadsheetText.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UiError.h"

// GridTools: the export of a grid, and of its totals, to a spreadsheet file.
namespace platform::ui {

using platform::data::ClientDataSet;
using platform::data::Field;

namespace {

// A cell of the export: a text with the spreadsheet mark where it needs one
// (a numeric field's text as it is), quoted when it holds ';', a quote or a
// line break.
std::string CsvCell(const std::string& shown, bool number = false) {
  const std::string text = number ? shown : platform::data::GuardSpreadsheetText(shown);
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // An inner quote is doubled so that it doesn't end the cell: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Whether a grid's column shows a number (an integer or float field).
bool NumericColumn(const DataGrid& grid, const std::string& fieldName) {
  // Without a data set or a field of that name the column counts as text, so its cells still get
  // the mark.
  const ClientDataSet* ds = grid.DataSet();
  const Field* f = ds ? ds->FindField(fieldName) : nullptr;
  return f &&
         (f->DataType() == platform::data::FieldType::Integer || f->DataType() == platform::data::FieldType::Float);
}

}  // namespace

void GridTools::AskAndExport() {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = "Exportar para planilha";
  request.filter = "Planilha CSV (*.csv)";
  request.suggested = exportName_ ? exportName_() : "";
  // An unset or empty export name falls back to the form's name, or to the grid's own when it has
  // no form.
  if (request.suggested.empty())
    request.suggested = (grid_.OwnerForm() ? grid_.OwnerForm()->Name() : grid_.Name()) + ".csv";
  auto path = app().FileDialog(request);
  if (!path) return;
  ExportTo(*path);
}

void GridTools::ExportTo(const std::string& path) const {
  ClientDataSet* ds = DataSet();
  const auto cols = grid_.DisplayColumns();
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of accented text.
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (c) out += ';';
    out += CsvCell(grid_.TitleText(cols[c]));
  }
  out += "\r\n";
  if (ds && ds->Active()) {
    // Looked up once per column, not per cell; numeric[c] belongs to cols[c].
    std::vector<bool> numeric;
    for (const GridColumn& col : cols) numeric.push_back(NumericColumn(grid_, col.fieldName));
    for (int r = 0; r < ds->RecordCount(); ++r) {
      for (std::size_t c = 0; c < cols.size(); ++c) {
        if (c) out += ';';
        out += CsvCell(grid_.CellText(r, cols[c].fieldName), numeric[c]);
      }
      out += "\r\n";
    }
  }
  if (totals_ && totals_->DataSet() && totals_->DataSet()->Active() && !totals_->DataSet()->IsEmpty()) {
    const auto totalCols = totals_->DisplayColumns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (c) out += ';';
      // "Total" stays in the first column unless a totals column has the same title. The search
      // doesn't stop at a match, so with equal titles the last one wins.
      std::string cell = c == 0 ? "Total" : "";
      bool number = false;
      for (const GridColumn& t : totalCols)
        if (totals_->TitleText(t) == grid_.TitleText(cols[c])) {
          cell = totals_->CellText(0, t.fieldName);
          number = NumericColumn(*totals_, t.fieldName);
        }
      out += CsvCell(cell, number);
    }
    out += "\r\n";
  }
  const std::string temp = path + ".tmp";
  // Removes the partial file and returns the error for the caller to throw. The strerror text is
  // copied into why before remove runs, so remove can't change the reason reported.
  auto fail = [&](const std::string& why) {
    std::remove(temp.c_str());
    return UiError("Não foi possível gravar \"" + path + "\": " + why);
  };
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) throw fail(std::strerror(errno));
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Flushing first makes a buffered write error show in the check below; the block's end then
    // closes the file before the rename.
    file.flush();
    if (!file) throw fail(std::strerror(errno));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw fail(std::strerror(errno));
}

}  // namespace platform::ui
