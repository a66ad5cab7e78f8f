#include "tests/acceptance_dialog/DialogSession.h"

#include <map>
#include <utility>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"

namespace acceptance {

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

Variant Pkt(std::vector<FieldDef> fields, std::vector<Row> rows = {}) {
  Packet p;
  p.fields = std::move(fields);
  p.rows = std::move(rows);
  return Variant(std::move(p));
}

Variant Branches(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<Row> r;
  for (const auto& [cd, nm] : rows) r.push_back({cd, nm});
  return Pkt({Str("CDFILIAL", 4), Str("NMFILIAL", 30)}, r);
}

Variant LoadPayload() {
  static const char* const kMonths[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                        "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
  std::vector<FieldDef> prod = {Str("CDARVPROD", 10), Str("CDDESPPREV", 3), Flt("CDVERSORCAOP"),
                                Str("NRANOORCAOP", 4), Str("CDFILIAL", 4), Str("NRSEQITEMORCA", 10),
                                Flt("NRPRODITEMORCAOP"), Str("CDPRODUTO", 10), Str("NMPRODUTO", 50)};
  std::vector<FieldDef> tot;
  for (const char* m : kMonths) {
    prod.push_back(Flt(std::string("VRORCAMENTO") + m));
    tot.push_back(Flt(std::string("VRTOTAL") + m));
  }
  Variant dados = Pkt({Str("CDFILIAL", 4), Str("NMFILIAL", 30), Str("NRANOORCAOP", 4), Flt("CDVERSORCAOP"),
                       Str("IDITEMORCAMENTO", 1), Str("CDDESPPREV", 3)},
                      {{"0001", "Matriz", "2009", 3.0, "", "101"}});
  return Variant{Pkt(prod), Pkt(tot, {Row(12, Variant(0.0))}), dados};
}

}  // namespace

void ScriptDialogServer(tests::support::ScriptedServer& server) {
  server.On("GetProdDesp", [](const auto&) { return Reply::Accepted(LoadPayload()); });
  server.On("GetMaiorVersao", [](const auto&) {
    return Reply::Accepted(Pkt({Flt("CDVERSAOORCA"), Str("NRMESINIVERORC", 2)}, {{3.0, "01"}}));
  });
  server.On("getVdFilialOigem", [](const std::vector<Variant>& args) {
    static const std::map<std::string, std::string> known = {
        {"0001", "Matriz"}, {"0012", "Filial Doze"}, {"00AB", "Filial AB"}};
    auto it = known.find(args.at(1).toString());
    if (it == known.end()) return Reply::Accepted(Branches({}));
    return Reply::Accepted(Branches({{it->first, it->second}}));
  });
  server.Answer("GetFilialOrigem", Reply::Accepted(Branches({{"0001", "Matriz"}, {"0012", "Filial Doze"}})));
  server.Answer("GetListaFilial",
                Reply::Accepted(Pkt({Str("IDMARCADO", 1), Str("CDFILIAL", 4), Str("NMFILIAL", 30)},
                                    {{"N", "0001", "Matriz"}, {"N", "0002", "Centro"}, {"N", "0003", "Norte"}})));
  server.Answer("setReplica", Reply::Value("REP_OK"));
}

json Cmd(int id, const std::string& cmd, json fields) {
  json c = std::move(fields);
  c["cmd"] = cmd;
  c["id"] = id;
  return c;
}

std::vector<json> OpenEmbeddedThenDialog(int id) {
  return {Cmd(id, "call",
              {{"entry", "criaProdDesp"},
               {"args", {"2009", "3", "0001", "Material de escritório", "7", "101", "", "BRV10000"}}}),
          Cmd(id + 1, "call", {{"entry", "criaReplicaOrca"}})};
}

json FormOf(const json& stateReply, const std::string& name) {
  if (stateReply.contains("state"))
    for (const json& f : stateReply["state"]["forms"])
      if (f.value("name", "") == name) return f;
  return json::object();
}

DialogSession::DialogSession() { ScriptDialogServer(server); }

std::vector<std::string> DialogSession::Args(const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {"--ui",          "driver",
                                   "--package",     BRV_PACKAGE_PATH,
                                   "--server-host", server.Host(),
                                   "--server-port", std::to_string(server.Port()),
                                   "--operator",    settings.OperatorCode(),
                                   "--password-file", settings.PasswordFile()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

drivertest::HostRun DialogSession::Run(const std::vector<json>& commands,
                                       const std::vector<std::string>& extra) const {
  return drivertest::RunHost(Args(extra), commands);
}

}  // namespace acceptance
