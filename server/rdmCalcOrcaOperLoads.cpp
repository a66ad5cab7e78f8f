// rdmCalcOrcaOper: the load of one budget item's products (GetProdDesp),
// which may first create or reset the item's rows.

#include "platform/data/Packet.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/RowBuilder.h"
#include "server/Schema.h"
#include "server/Transaction.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using platform::data::FieldDef;
using platform::data::Packet;
using Variant = platform::data::Variant;
using schema::kMonths;

namespace {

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
  const ItemKey& key = args.key;
  const std::string& operation = args.operation;

  Packet products;
  products.fields = productFields();
  Packet totals;
  totals.fields = totalFields();
  Packet branchData;
  branchData.fields = branchDataFields();
  double sums[12] = {};

  auto reply = [&]() {
    RowBuilder t(totals.fields);
    for (int m = 0; m < 12; ++m) t.set(monthField("VRTOTAL", m), Variant(sums[m]));
    totals.rows.push_back(t.take());
    return accepted(Variant::array({Variant(std::move(products)), Variant(std::move(totals)),
                                    Variant(std::move(branchData))}));
  };

  // The first standalone load has no branch yet: nothing to show.
  if (key.branch.empty() || key.expense.empty()) return reply();
  requireBranchAccess(key.branch);

  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  Item item;
  const bool found = findItem(key, item, Lock::No);
  if (!found && (operation == "ATUALIZA" || operation == "REDEFINE")) throw Refusal{kRefused, itemNotFound(key)};
  if (!found) {
    session_.forgetItem(key);
    return reply();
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
  // Products in tree order; the totals add up as the rows are read.
  auto rs = db_.query(sql::loadRows(), k);
  const Variant year(key.year), version(static_cast<double>(key.version)), branchV(key.branch),
      expenseV(key.expense), sequence(std::to_string(item.sequence));
  products.rows.reserve(rs.rows.size());
  RowBuilder row(products.fields);
  const std::size_t tree = row.position("CDARVPROD"), expense = row.position("CDDESPPREV"),
                    versionAt = row.position("CDVERSORCAOP"), yearAt = row.position("NRANOORCAOP"),
                    branchAt = row.position("CDFILIAL"), sequenceAt = row.position("NRSEQITEMORCA"),
                    number = row.position("NRPRODITEMORCAOP"), product = row.position("CDPRODUTO"),
                    name = row.position("NMPRODUTO");
  std::size_t monthAt[12];
  for (int m = 0; m < 12; ++m) monthAt[m] = row.position(monthField("VRORCAMENTO", m));
  // What this connection now holds of the item, for its next complete save.
  SessionState::Rows seen;
  seen.reserve(rs.rows.size());
  for (auto& r : rs.rows) {
    // The query's columns: CDARVPROD, CDPRODUTO, NMPRODUTO, NRPRODITEMORCAOP, the months.
    std::string code = r[1].toString();
    row.set(tree, std::move(r[0]))
        .set(expense, expenseV)
        .set(versionAt, version)
        .set(yearAt, year)
        .set(branchAt, branchV)
        .set(sequenceAt, sequence)
        .set(number, Variant(r[3].toFloat()))
        .set(product, std::move(r[1]))
        .set(name, std::move(r[2]));
    double months[12];
    for (int m = 0; m < 12; ++m) {
      const double v = r[4 + m].toFloat();
      months[m] = v;
      sums[m] += v;
      row.set(monthAt[m], Variant(v));
    }
    seen.emplace(std::move(code), SessionState::fingerprint(months));
    products.rows.push_back(row.take());
  }
  session_.rememberItem(key, std::move(seen));
  auto branchName = db_.query("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?", {key.branch});
  RowBuilder data(branchData.fields);
  branchData.rows.push_back(data.set("CDFILIAL", branchV)
                                .set("NMFILIAL", Variant(branchName.empty() ? "" : branchName.rows[0][0].toString()))
                                .set("NRANOORCAOP", year)
                                .set("CDVERSORCAOP", version)
                                .set("IDITEMORCAMENTO", Variant(item.status))
                                .set("CDDESPPREV", expenseV)
                                .take());
  return reply();
}

}  // namespace server
