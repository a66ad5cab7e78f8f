// rdmCalcOrcaOper: the load of one budget item's products (GetProdDesp),
// which may first create or reset the item's rows.

#include <algorithm>
#include <thread>

#include "platform/data/JsonText.h"
#include "platform/data/Packet.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/RowBuilder.h"
#include "server/PipelinedRows.h"
#include "server/Schema.h"
#include "server/Transaction.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using platform::data::FieldDef;
using Variant = platform::data::Variant;
using schema::kMonths;

namespace {

// How many parts, on as many threads, a large load is read in at most (and
// no more than the machine's cores).
constexpr std::int64_t kLoadParts = 8;

std::string monthField(const char* prefix, int m) { return std::string(prefix) + kMonths[m]; }

std::vector<FieldDef> productFields() {
  std::vector<FieldDef> f = {stringField("CDARVPROD", 10),       stringField("CDDESPPREV", 3), floatField("CDVERSORCAOP"),
                             stringField("NRANOORCAOP", 4),      stringField("CDFILIAL", 4),   stringField("NRSEQITEMORCA", 10),
                             floatField("NRPRODITEMORCAOP"),    stringField("CDPRODUTO", 10), stringField("NMPRODUTO", 50)};
  for (int m = 0; m < 12; ++m) f.push_back(floatField(monthField("VRORCAMENTO", m).c_str()));
  return f;
}

std::vector<FieldDef> totalFields() {
  std::vector<FieldDef> f;
  for (int m = 0; m < 12; ++m) f.push_back(floatField(monthField("VRTOTAL", m).c_str()));
  return f;
}

std::vector<FieldDef> branchDataFields() {
  return {stringField("CDFILIAL", 4),       stringField("NMFILIAL", 30),      stringField("NRANOORCAOP", 4),
          floatField("CDVERSORCAOP"),      stringField("IDITEMORCAMENTO", 1), stringField("CDDESPPREV", 3)};
}

std::string itemNotFound(const BudgetItemKey& key) {
  return "Item de orçamento não encontrado: ano " + key.year + ", versão " + std::to_string(key.version) +
         ", filial " + key.branch + ", despesa " + key.expense + ".";
}

}  // namespace

Variant rdmCalcOrcaOper::GetProdDesp(const GetProdDespArgs& args) {
  std::string text;
  writeProdDesp(args, text);
  return platform::data::variantFromText(text);
}

// The reply is written as the rows are read: [0, "", [products, totals,
// branch data]], each a packet.
void rdmCalcOrcaOper::writeProdDesp(const GetProdDespArgs& args, std::string& out) {
  namespace jt = platform::data::json_text;
  const ItemKey& key = args.key;
  const std::string& operation = args.operation;

  static const std::vector<FieldDef> kProducts = productFields(), kTotals = totalFields(),
                                     kBranchData = branchDataFields();
  double sums[12] = {};
  auto open = [&] {
    out.append("[0,\"\",[{\"packet\":");
    jt::appendPacketHead(out, kProducts);
  };
  // After the product rows: the totals, then the branch data's row if any.
  auto close = [&](const std::string* branchRow) {
    out.append("]}},{\"packet\":");
    jt::appendPacketHead(out, kTotals);
    out.push_back('[');
    for (int m = 0; m < 12; ++m) {
      if (m) out.push_back(',');
      jt::appendFloat(out, sums[m]);
    }
    out.append("]]}},{\"packet\":");
    jt::appendPacketHead(out, kBranchData);
    if (branchRow) out.append(*branchRow);
    out.append("]}}]]");
  };

  // The first standalone load has no branch yet: nothing to show.
  if (key.branch.empty() || key.expense.empty()) {
    open();
    return close(nullptr);
  }
  requireBranchAccess(key.branch);

  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  Item item;
  const bool found = findItem(key, item, Lock::No);
  if (!found && (operation == "ATUALIZA" || operation == "REDEFINE")) throw Refusal{kRefused, itemNotFound(key)};
  if (!found) {
    session_.forgetItem(key);
    open();
    return close(nullptr);
  }
  if (operation == "ATUALIZA" || operation == "REDEFINE") {
    inTransaction(db_, [&] {
      if (!findItem(key, item, Lock::Yes))
        throw Refusal{kConflict, "O item de orçamento foi excluído por outro usuário."};
      requireWritable(key, item);
      if (operation == "REDEFINE") deleteRows(key, operation);
      createZeroRows(key, operation);
      refreshTotals(key);
    });
  } else if (operation == "GET_CREATE") {
    // Creates the rows of an item that has none; a closed item or an old
    // version is shown as it is.
    auto needsRows = [&] {
      return item.status != "E" && item.status != "A" && latestVersion(key.year) == key.version &&
             db_.query(sql::anyRow(), k).empty();
    };
    if (needsRows()) {
      inTransaction(db_, [&] {
        if (findItem(key, item, Lock::Yes) && needsRows()) {
          createZeroRows(key, operation);
          refreshTotals(key);
        }
      });
    }
  }
  // The cells every row shares, between its tree code and its number:
  // CDDESPPREV, CDVERSORCAOP, NRANOORCAOP, CDFILIAL, NRSEQITEMORCA.
  std::string shared = ",";
  jt::appendString(shared, key.expense);
  shared.push_back(',');
  jt::appendFloat(shared, static_cast<double>(key.version));
  shared.push_back(',');
  jt::appendString(shared, key.year);
  shared.push_back(',');
  jt::appendString(shared, key.branch);
  shared.push_back(',');
  jt::appendString(shared, std::to_string(item.sequence));
  shared.push_back(',');
  auto textCell = [](std::string& to, const RowView& r, int c) {
    if (r.isNull(c)) to.append("null");
    else jt::appendString(to, r.text(c));
  };

  // Products in tree order; the totals add up as the rows are read.
  open();
  // What this connection now holds of the item, for its next complete save.
  SessionState::Rows seen;
  bool first = true;
  // SQLite sorts every row of the item before it gives the first, which at
  // 100,000 rows costs about as much as reading them; for an item holding
  // most of the products, walking the products in tree order is cheaper and
  // gives its first row at once. PostgreSQL keeps its own plan (and order).
  const std::string* load = &sql::loadRows();
  bool large = false, byTreeIndex = false;
  std::int64_t products = 0;
  if (db_.dialect() == Dialect::Sqlite) {
    const auto counts = db_.query(sql::loadCounts(), k);
    const std::int64_t rows = counts.rows[0][0].toInt();
    products = counts.rows[0][1].toInt();
    seen.reserve(static_cast<std::size_t>(rows));
    large = rows >= sql::kLargeLoad;
    byTreeIndex = large && 2 * rows >= products;
    if (byTreeIndex) load = &sql::loadRowsByTreeIndex();
  }
  // One row's text, "[" to "]"; its months into `months`.
  auto rowText = [&](std::string& to, const RowView& r, double (&months)[12]) {
    // The query's columns: CDARVPROD, CDPRODUTO, NMPRODUTO, NRPRODITEMORCAOP, the months.
    to.push_back('[');
    textCell(to, r, 0);
    to.append(shared);
    jt::appendFloat(to, r.real(3));
    to.push_back(',');
    textCell(to, r, 1);
    to.push_back(',');
    textCell(to, r, 2);
    for (int m = 0; m < 12; ++m) {
      months[m] = r.real(4 + m);
      to.push_back(',');
      jt::appendFloat(to, months[m]);
    }
    to.push_back(']');
  };
  auto productOf = [](const RowView& r) { return r.isNull(1) ? std::string() : std::string(r.text(1)); };
  auto writeRow = [&](const RowView& r) {
    if (!first) out.push_back(',');
    first = false;
    double months[12];
    rowText(out, r, months);
    for (int m = 0; m < 12; ++m) sums[m] += months[m];
    offerPiece(out);
    seen.set(productOf(r), SessionState::fingerprint(months));
  };

  // The lookups of an item's rows in tree order cost more than writing
  // them: a large load is read in parts at once, each a range of tree codes
  // on a connection and a thread of its own, in one snapshot. The first
  // part goes out as it is read; the others are written apart and follow in
  // order, their totals added row by row in that order as before.
  auto readInParts = [&]() -> bool {
    const std::int64_t parts = std::min<std::int64_t>(kLoadParts, std::thread::hardware_concurrency());
    if (!byTreeIndex || parts < 2) return false;
    std::vector<std::string> bounds;
    for (std::int64_t i = 1; i < parts; ++i) {
      const auto at = db_.query(sql::treeCodeAt(), {products * i / parts});
      if (at.rows.empty()) break;
      bounds.push_back(at.rows[0][0].toString());
    }
    struct Part {
      std::string text;             // its rows, each after a ','
      std::vector<double> months;   // twelve a row
      std::vector<std::pair<std::string, SessionState::Fingerprint>> seen;
    };
    std::vector<Part> rest(bounds.size());
    std::vector<Database::Statement> statements;
    std::vector<EachRow> each;
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
      const bool from = i > 0, below = i < bounds.size();
      SqlParams params = k;
      if (from) params.emplace_back(bounds[i - 1]);
      if (below) params.emplace_back(bounds[i]);
      statements.push_back({sql::loadRowsByTreeIndexFrom(from, below), std::move(params)});
      if (i == 0) {
        each.emplace_back(writeRow);
        continue;
      }
      each.emplace_back([&part = rest[i - 1], &rowText, &productOf](const RowView& r) {
        double months[12];
        part.text.push_back(',');
        rowText(part.text, r, months);
        part.months.insert(part.months.end(), months, months + 12);
        part.seen.emplace_back(productOf(r), SessionState::fingerprint(months));
      });
    }
    if (!db_.queryRowsAtOnce(statements, each)) return false;
    for (Part& part : rest) {
      std::string_view text = part.text;
      if (first && !text.empty()) text.remove_prefix(1);
      if (!text.empty()) first = false;
      const std::size_t slice = pieceBytes_ ? pieceBytes_ : text.size();
      while (!text.empty()) {
        const std::size_t n = std::min(slice, text.size());
        out.append(text.substr(0, n));
        text.remove_prefix(n);
        offerPiece(out);
      }
      for (std::size_t row = 0; row < part.seen.size(); ++row) {
        for (int m = 0; m < 12; ++m) sums[m] += part.months[12 * row + m];
        seen.set(std::move(part.seen[row].first), part.seen[row].second);
      }
      part = Part{};
    }
    return true;
  };
  if (!readInParts()) {
    if (large) {
      // Writing the text costs about as much as stepping the statement: a
      // large load does both at once, the rows handed over in batches.
      std::vector<bool> textColumns(16, false);
      textColumns[0] = textColumns[1] = textColumns[2] = true;
      PipelinedRows rows(std::move(textColumns));
      rows.run([&](const EachRow& add) { db_.queryRows(*load, k, add); }, writeRow);
    } else {
      db_.queryRows(*load, k, writeRow);
    }
  }
  session_.rememberItem(key, std::move(seen));
  auto branchName = db_.query("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?", {key.branch});
  // CDFILIAL, NMFILIAL, NRANOORCAOP, CDVERSORCAOP, IDITEMORCAMENTO, CDDESPPREV.
  std::string branchRow = "[";
  jt::appendString(branchRow, key.branch);
  branchRow.push_back(',');
  jt::appendString(branchRow, branchName.empty() ? std::string() : branchName.rows[0][0].toString());
  branchRow.push_back(',');
  jt::appendString(branchRow, key.year);
  branchRow.push_back(',');
  jt::appendFloat(branchRow, static_cast<double>(key.version));
  branchRow.push_back(',');
  jt::appendString(branchRow, item.status);
  branchRow.push_back(',');
  jt::appendString(branchRow, key.expense);
  branchRow.push_back(']');
  close(&branchRow);
}

}  // namespace server
