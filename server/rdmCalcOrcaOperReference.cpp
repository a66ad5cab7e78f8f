// rdmCalcOrcaOper: the reference a budget item is compared with
// (GetReferencia), another budget item or the actuals of a year, read in one
// call and never written.

#include <string>
#include <vector>

#include "platform/data/JsonText.h"
#include "server/ProductRowsSql.h"
#include "server/RowBuilder.h"
#include "server/Schema.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using platform::data::FieldDef;
using Variant = platform::data::Variant;
namespace jt = platform::data::json_text;

namespace {

const std::vector<FieldDef>& referenceFields() {
  static const std::vector<FieldDef> fields = [] {
    std::vector<FieldDef> f = {stringField("CDPRODUTO", 10)};
    for (const char* m : schema::kMonths) f.push_back(floatField((std::string("VRREF") + m).c_str()));
    return f;
  }();
  return fields;
}

// The reference's rows in product order (the order of both tables' keys,
// so no sort): CDPRODUTO and the twelve months.
const std::string& budgetRows() {
  static const std::string s = "SELECT CDPRODUTO, " + sql::monthColumns("VRORCAMENTO") +
                               " FROM PRODITEMORCAOP WHERE " + sql::itemWhere() + " ORDER BY CDPRODUTO";
  return s;
}

const std::string& actualRows() {
  static const std::string s = "SELECT CDPRODUTO, " + sql::monthColumns("VRREAL") +
                               " FROM REALIZADO WHERE NRANOORCAOP = ? AND CDFILIAL = ? AND CDDESPPREV = ?"
                               " ORDER BY CDPRODUTO";
  return s;
}

}  // namespace

Variant rdmCalcOrcaOper::GetReferencia(const ReferenciaArgs& args) {
  std::string text;
  writeReferencia(args, text);
  return platform::data::variantFromText(text);
}

// [0, "", products]: one row per product of the reference, written as the
// rows are read. A reference that does not exist has no rows.
void rdmCalcOrcaOper::writeReferencia(const ReferenciaArgs& args, std::string& out) {
  const ItemKey& key = args.key;
  const bool named = !key.branch.empty() && !key.expense.empty();
  if (named) requireBranchAccess(key.branch);
  out.append("[0,\"\",{\"packet\":");
  jt::appendPacketHead(out, referenceFields());
  if (named) {
    bool first = true;
    auto writeRow = [&](const RowView& r) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('[');
      if (r.isNull(0)) out.append("null");
      else jt::appendString(out, r.text(0));
      for (int m = 0; m < 12; ++m) {
        out.push_back(',');
        jt::appendFloat(out, r.real(1 + m));
      }
      out.push_back(']');
      offerPiece(out);
    };
    if (args.actuals) db_.queryRows(actualRows(), {args.refYear, key.branch, key.expense}, writeRow);
    else db_.queryRows(budgetRows(), {args.refYear, args.refVersion, key.branch, key.expense}, writeRow);
  }
  out.append("]}}]");
}

}  // namespace server
