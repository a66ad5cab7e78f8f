#pragma once
// DataTransfer: brv-admin's import of CSV files and its export of a budget
// and of actuals.
//
// Kinds and their columns (header names as below, any order, any case):
//   branches          CDFILIAL (4), NMFILIAL (30)
//   expenses          CDDESPPREV (3), NMDESPPREV (60)
//   products          CDPRODUTO (10), CDARVPROD (the tree-code mask 9.99.999), NMPRODUTO (50)
//   product-expenses  CDDESPPREV, CDPRODUTO           which products an expense type offers
//   versions          CDANOVERORCA (year), CDVERSAOORCA, NRMESINIVERORC (1..12), DATAINI, DATAFIN
//                     (YYYY-MM-DD or DD/MM/YYYY, may be empty)
//   items             NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, IDITEMORCAMENTO (status),
//                     [NRSEQITEMORCA]
//   rows              NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO,
//                     [NRPRODITEMORCAOP], VRORCAMENTOJAN..VRORCAMENTODEZ
//                     A line with an empty CDPRODUTO carries the item's totals: they must be
//                     the sums of the item's lines in the file (the export writes them).
//   actuals           NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, VRREALJAN..VRREALDEZ
//                     what was spent, per year, branch, expense type and product (the
//                     product offered by the expense type, as for rows)
// Every line is checked before anything is written (types, sizes, codes that
// must exist, a row's product offered by its expense type, duplicate keys
// with the key's values; a text cell's spreadsheet mark, see Csv.h, is
// taken off first); any fault gives "FILE:LINE: column NAME: reason" and
// nothing is written. A header of one column (a file separated by tabs)
// is refused with the question whether the separator is ';'. A valid file is written in one
// transaction, rows matched by their keys, so a second import of the same
// file changes nothing. Each import that changes anything leaves one audit
// record with its counts. Unlike the server's saves, an import may write
// any version and closed items: it brings in the organisation's own data,
// old budgets included. Rows of an item never named in the file are kept.

#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/Database.h"

namespace admin {

// "plain": 1234.5; "pt-BR": 1.234,5 (the export writes no thousands dots).
// Unstated: plain, as read when no --numbers was given, where a money value
// written the pt-BR way is refused with a hint rather than misread: three
// decimals or thousands dots (1.234, 2.500, 1.234.567: meant as 1234, 2500,
// 1234567), or a decimal comma.
enum class Numbers { Plain, PtBr, Unstated };

struct ImportReport {
  std::size_t inserted = 0, updated = 0, unchanged = 0;
};

// Every fault found in a file, each message naming file, line and column.
struct ImportError : std::runtime_error {
  explicit ImportError(std::vector<std::string> m)
      : std::runtime_error(m.empty() ? "" : m.front()), messages(std::move(m)) {}
  std::vector<std::string> messages;
};

// Called now and then while a file is checked and written: (done, total).
using Progress = std::function<void(std::size_t done, std::size_t total)>;

const std::vector<std::string>& importKinds();

// `who` is the name in the audit record. Throws ImportError for a faulty
// file (nothing written), std::invalid_argument for an unknown kind,
// DatabaseError when the storage fails.
ImportReport importFile(server::Database& db, const std::string& kind, const std::string& path, Numbers numbers,
                        const std::string& who, const Progress& progress = {});
// The same on a file's text already read; `name` stands for it in messages.
ImportReport importText(server::Database& db, const std::string& kind, const std::string& name,
                        const std::string& text, Numbers numbers, const std::string& who,
                        const Progress& progress = {});

struct ExportFilter {
  std::string year;
  std::int64_t version = 0;
  std::string expense;                // empty: every one
  std::vector<std::string> branches;  // empty: every one
};

// The product rows with their twelve months, each item followed by its
// totals line, as the "rows" import reads them. Returns the rows written.
std::size_t exportBudget(server::Database& db, const ExportFilter& filter, Numbers numbers, std::ostream& out);

// The actuals of `year` (empty: every year), in key order, as the
// "actuals" import reads them. Returns the rows written.
std::size_t exportActuals(server::Database& db, const std::string& year, Numbers numbers, std::ostream& out);

// A number as the file holds it; false when the text is no number.
bool parseNumber(const std::string& text, Numbers numbers, double& out);
std::string formatNumber(double value, Numbers numbers);

}  // namespace admin
