/*
 * Installs the canned answers that the replication dialog's tests run against, using the packet
 * builders of the screen's script. Most answers are fixed; only the origin branch lookup depends
 * on its arguments. Handlers registered with On build their reply at each call, while those given
 * to Answer are built once, when the script is installed.
 */
#include "tests/support/DialogServerScript.h"

#include <array>
#include <map>
#include <string>

#include "tests/support/ScreenServerScript.h"

namespace tests::support {

using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Variant;

void ResponderMetodosDoDialogo(ScriptedServer& server) {
  server.On("GetProdDesp", [](const auto&) {
    // The status is an empty string and not an absent one: without a value the packet would have
    // no row, and rows.at(0) below would throw.
    Packet dados = PacoteDadosFilial(std::string(""), "Matriz");
    // The column is the last in the row, so back() reaches it and replaces the builder's "001". A
    // column added after it would break this.
    dados.rows.at(0).back() = Variant("101");  // CDDESPPREV: the tests open expense 101
    return Reply::Accepted(Variant{Variant(PacoteProdutos({})), Variant(PacoteTotais(std::array<double, 12>{})),
                                   Variant(std::move(dados))});
  });
  server.On("GetMaiorVersao", [](const auto&) { return Reply::Accepted(PacoteMaiorVersao(3.0)); });
  // Registered branches, by normalised code.
  server.On("getVdFilialOigem", [](const std::vector<Variant>& args) {
    static const std::map<std::string, std::string> known = {{"0001", "Matriz"},
                                                             {"0012", "Filial Doze"},
                                                             {"00AB", "Filial AB"}};
    // The code is the second argument and must match a key exactly; an unknown one gets an
    // accepted reply with no rows, not an error.
    auto it = known.find(args.at(1).toString());
    if (it == known.end()) return Reply::Accepted(PacoteFiliais({}));
    return Reply::Accepted(PacoteFiliais({{it->first, it->second}}));
  });
  server.Answer("GetFilialOrigem", Reply::Accepted(PacoteFiliais({{"0001", "Matriz"}, {"0012", "Filial Doze"}})));
  Packet destino;
  destino.fields = {{"IDMARCADO", FieldType::String, 1},
                    {"CDFILIAL", FieldType::String, 4},
                    {"NMFILIAL", FieldType::String, 30}};
  destino.rows = {{"N", "0001", "Matriz"}, {"N", "0002", "Centro"}, {"N", "0003", "Norte"}};
  server.Answer("GetListaFilial", Reply::Accepted(destino));
  server.Answer("setReplica", Reply::Value("REP_OK"));
}

}  // namespace tests::support
