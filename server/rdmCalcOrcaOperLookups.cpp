// rdmCalcOrcaOper: the look-ups (branches, versions), which read only.

#include "platform/data/Packet.h"
#include "server/Refusal.h"
#include "server/RowBuilder.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

using platform::data::DateTime;
using platform::data::Packet;
using Variant = platform::data::Variant;

namespace {

// CDFILIAL, NMFILIAL of the rows of a query on those two columns.
Variant branchPacket(const ResultSet& rs) {
  Packet p;
  p.fields = {stringField("CDFILIAL", 4), stringField("NMFILIAL", 30)};
  p.rows.reserve(rs.rows.size());
  RowBuilder row(p.fields);
  // The cells are read by position, so a query passed here must select the code first and the name
  // second. No rows give a packet that still carries its two fields.
  for (const auto& r : rs.rows)
    p.rows.push_back(row.set("CDFILIAL", Variant(r[0].toString())).set("NMFILIAL", Variant(r[1].toString())).take());
  return accepted(Variant(std::move(p)));
}

// A stored ISO date; Null when empty or unreadable.
Variant dateOf(const Variant& d) {
  // Null and empty text are sorted out first, so only text that is there but does not parse
  // reaches the catch below.
  if (d.isNull() || d.toString().empty()) return Variant();
  try {
    return Variant(DateTime::fromIso(d.toString()));
  } catch (const platform::data::VariantError&) {
    // One unreadable date leaves its own cell Null instead of failing the whole look-up.
    return Variant();
  }
}

// Callers append further conditions or an ORDER BY, so the text must end inside the WHERE clause.
// The operator is the first parameter, and values for appended conditions follow it.
const char* const kOperatorBranches =
    "SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f JOIN OPERADORFILIAL o ON o.CDFILIAL = f.CDFILIAL "
    "WHERE o.CDOPERADOR = ?";

}  // namespace

Variant rdmCalcOrcaOper::getPesqFilial(const PesqFilialArgs& args) {
  // The pick list offers only the branches the operator may work on.
  if (args.all) return branchPacket(db_.query(std::string(kOperatorBranches) + " ORDER BY f.CDFILIAL", {operator_}));
  // A branch that is unknown or not linked to the operator gives an empty packet, not a refusal.
  return branchPacket(db_.query(std::string(kOperatorBranches) + " AND f.CDFILIAL = ?", {operator_, args.branch}));
}

Variant rdmCalcOrcaOper::GetVersao(const GetVersaoArgs& args) {
  Packet p;
  p.fields = {stringField("CDANOVERORCA", 4), stringField("CDVERSAOORCA", 40), stringField("NRMESINIVERORC", 2),
              dateTimeField("DATAINI"), dateTimeField("DATAFIN")};
  const std::string select =
      "SELECT CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC, DATAINI, DATAFIN FROM VERSAOORCA WHERE CDANOVERORCA = ?";
  auto rs = args.all ? db_.query(select + " ORDER BY CDVERSAOORCA", {args.year})
                     : db_.query(select + " AND CDVERSAOORCA = ?", {args.year, args.version});
  RowBuilder row(p.fields);
  // The version is read as an integer and sent as decimal text, so 3 goes out as "3", whereas
  // GetMaiorVersao sends the same column as a float.
  for (const auto& r : rs.rows)
    p.rows.push_back(row.set("CDANOVERORCA", Variant(r[0].toString()))
                         .set("CDVERSAOORCA", Variant(std::to_string(r[1].toInt())))
                         .set("NRMESINIVERORC", Variant(r[2].toString()))
                         .set("DATAINI", dateOf(r[3]))
                         .set("DATAFIN", dateOf(r[4]))
                         .take());
  return accepted(Variant(std::move(p)));
}

Variant rdmCalcOrcaOper::GetMaiorVersao(const GetMaiorVersaoArgs& args) {
  Packet p;
  p.fields = {floatField("CDVERSAOORCA"), stringField("NRMESINIVERORC", 2)};
  // Sorting downwards and keeping one row, rather than taking a MAX, brings NRMESINIVERORC from
  // the same row as the highest version. A year without versions gives no row, not a version 0.
  auto rs = db_.query(
      "SELECT CDVERSAOORCA, NRMESINIVERORC FROM VERSAOORCA WHERE CDANOVERORCA = ? "
      "ORDER BY CDVERSAOORCA DESC LIMIT 1",
      {args.year});
  RowBuilder row(p.fields);
  for (const auto& r : rs.rows)
    p.rows.push_back(row.set("CDVERSAOORCA", Variant(static_cast<double>(r[0].toInt())))
                         .set("NRMESINIVERORC", Variant(r[1].toString()))
                         .take());
  return accepted(Variant(std::move(p)));
}

Variant rdmCalcOrcaOper::GetFilialOrigem(const FilialOrigemArgs&) {
  return branchPacket(db_.query(std::string(kOperatorBranches) + " ORDER BY f.CDFILIAL", {operator_}));
}

Variant rdmCalcOrcaOper::getVdFilialOigem(const VdFilialOigemArgs& args) {
  return branchPacket(db_.query(std::string(kOperatorBranches) + " AND f.CDFILIAL = ?", {operator_, args.branch}));
}

// Lists the operator's branches except the origin, in code order. replicaDestinations selects by
// the same operator and origin conditions when its list is "T", so a change to one likely concerns
// the other.
Variant rdmCalcOrcaOper::GetListaFilial(const ListaFilialArgs& args) {
  auto rs = db_.query(std::string(kOperatorBranches) + " AND f.CDFILIAL <> ? ORDER BY f.CDFILIAL",
                      {operator_, args.origin});
  Packet p;
  p.fields = {stringField("IDMARCADO", 1), stringField("CDFILIAL", 4), stringField("NMFILIAL", 30)};
  RowBuilder row(p.fields);
  // IDMARCADO is not stored: each row starts as "N".
  for (const auto& r : rs.rows)
    p.rows.push_back(row.set("IDMARCADO", Variant("N"))
                         .set("CDFILIAL", Variant(r[0].toString()))
                         .set("NMFILIAL", Variant(r[1].toString()))
                         .take());
  return accepted(Variant(std::move(p)));
}

}  // namespace server
