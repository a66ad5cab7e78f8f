/*
 * Builds canned data packets and registers them as the replies of a scripted server. Small field
 * and packet helpers feed the payload builders, and ScriptReplicaServer wraps the results in
 * envelopes with code 0 and an empty text, except for the plain setReplica answer. Nothing is
 * remembered between calls, so a replication does not change what later loads return.
 */
#include "tests/replica/ReplicaServer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"

namespace replicatest {

using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Row;
using platform::data::Variant;
using tests::support::Envelope;
using tests::support::Reply;

namespace {

FieldDef Str(const std::string& name, int size) { return FieldDef{name, FieldType::String, size}; }
FieldDef Flt(const std::string& name) { return FieldDef{name, FieldType::Float, 0}; }

}  // namespace

// Values in a row are matched to fields by position, so each row must follow the order of the
// field list. Both vectors are taken by value and moved into the packet.
Variant Pkt(std::vector<FieldDef> fields, std::vector<Row> rows) {
  Packet p;
  p.fields = std::move(fields);
  p.rows = std::move(rows);
  return Variant(std::move(p));
}

namespace {

// The load reply of the screen: no products, one totals row, the branch
// budget data of branch 0001 "Matriz".
Variant ProdDespPayload() {
  std::vector<FieldDef> prod = {Str("CDARVPROD", 10), Str("CDDESPPREV", 3), Flt("CDVERSORCAOP"),
                                Str("NRANOORCAOP", 4), Str("CDFILIAL", 4), Str("NRSEQITEMORCA", 10),
                                Flt("NRPRODITEMORCAOP"), Str("CDPRODUTO", 10), Str("NMPRODUTO", 50)};
  std::vector<FieldDef> tot;
  // One budget column and one total column are added per kMeses entry, in the same order, with the
  // entry as name suffix.
  for (const char* mes : Cli_Brv10395::kMeses) {
    prod.push_back(Flt(std::string("VRORCAMENTO") + mes));
    tot.push_back(Flt(std::string("VRTOTAL") + mes));
  }
  // Sized from kMeses so that the row has one zero for each total column built above.
  const Row totRow(Cli_Brv10395::kMeses.size(), Variant(0.0));
  Variant dados = Pkt({Str("CDFILIAL", 4), Str("NMFILIAL", 30), Str("NRANOORCAOP", 4), Flt("CDVERSORCAOP"),
                       Str("IDITEMORCAMENTO", 1), Str("CDDESPPREV", 3)},
                      {{"0001", "Matriz", "2009", 3.0, "", "101"}});
  return Variant{Pkt(prod), Pkt(tot, {totRow}), dados};
}

}  // namespace

// With no rows the packet still carries both field definitions, which is how an unknown branch is
// answered.
Variant Filiais(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<Row> r;
  for (const auto& [cd, nm] : rows) r.push_back({cd, nm});
  return Pkt({Str("CDFILIAL", 4), Str("NMFILIAL", 30)}, r);
}

void ScriptReplicaServer(tests::support::ScriptedServer& server) {
  server.On("GetProdDesp", [](const auto&) { return Reply::Value(Envelope(0, "", ProdDespPayload())); });
  server.On("GetMaiorVersao", [](const auto&) {
    return Reply::Value(Envelope(0, "", Pkt({Flt("CDVERSAOORCA"), Str("NRMESINIVERORC", 2)}, {{3.0, "01"}})));
  });
  // Registered branches, by normalised code.
  server.On("getVdFilialOigem", [](const std::vector<Variant>& args) {
    static const std::map<std::string, std::string> known = {
        {"0001", "Matriz"}, {"0012", "Filial Doze"}, {"00AB", "Filial AB"}};
    // The code is the second argument and must match a key exactly: "0012" finds "Filial Doze",
    // while "12" finds nothing. A call with fewer arguments makes at() throw.
    auto it = known.find(args.at(1).toString());
    // An unknown code is a successful reply with zero rows, not an error envelope.
    if (it == known.end()) return Reply::Value(Envelope(0, "", Filiais({})));
    return Reply::Value(Envelope(0, "", Filiais({{it->first, it->second}})));
  });
  server.Answer("GetFilialOrigem",
                Reply::Value(Envelope(0, "", Filiais({{"0001", "Matriz"}, {"0012", "Filial Doze"}}))));
  // The reply is fixed whatever the arguments. Row order matters to tests that pick by index: rows
  // 0 and 2 are 0001 and 0003.
  server.Answer("GetListaFilial",
                Reply::Value(Envelope(0, "", Pkt({Str("IDMARCADO", 1), Str("CDFILIAL", 4), Str("NMFILIAL", 30)},
                                                 {{"N", "0001", "Matriz"},
                                                  {"N", "0002", "Centro"},
                                                  {"N", "0003", "Norte"}}))));
  server.Answer("setReplica", Reply::Value("REP_OK"));
}

}  // namespace replicatest
