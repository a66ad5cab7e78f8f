/*
 * Builds the packets that the budget screen's server answers with, installs handlers that fill
 * them from the test's data, and renders recorded calls as text for comparison. A request runs its
 * handler, which locks the mutex, picks the matching data and passes it to a packet builder.
 * Columns are matched to values by position only, so each builder's field list and rows must
 * change together.
 */
#include "tests/support/ScreenServerScript.h"

#include "CLI/SRC/BRV/BRV10000/Meses.h"
#include "platform/data/ClientDataSet.h"

namespace tests::support {

using Cli_Brv10395::kMeses;
using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Row;
using platform::data::Variant;

namespace {

FieldDef S(const std::string& name, int size) { return {name, FieldType::String, size}; }
FieldDef F(const std::string& name) { return {name, FieldType::Float, 0}; }

// A change set is described with CDPRODUTO as the column that identifies its rows; other packets
// and plain values use their debug form.
std::string RenderArg(const Variant& v) {
  if (!v.isPacket()) return v.debugString();
  const Packet& p = v.asPacket();
  if (p.isDelta) return "delta[" + platform::data::DescribeDelta(p, "CDPRODUTO") + "]";
  return v.debugString();
}

}  // namespace

// Nine fixed columns come first, then one per entry of kMeses, so each product's meses must hold
// as many values, in the same order.
Packet PacoteProdutos(const std::vector<Produto>& produtos) {
  Packet p;
  p.fields = {S("CDARVPROD", 10),    S("CDDESPPREV", 3), F("CDVERSORCAOP"),
              S("NRANOORCAOP", 4),   S("CDFILIAL", 4),   S("NRSEQITEMORCA", 10),
              F("NRPRODITEMORCAOP"), S("CDPRODUTO", 10), S("NMPRODUTO", 50)};
  for (const char* m : kMeses) p.fields.push_back(F(std::string("VRORCAMENTO") + m));
  double n = 0;
  for (const Produto& prod : produtos) {
    // The row number is raised before use, so products are numbered 1, 2, 3 in list order. The
    // other key columns are the same for every product.
    Row r = {prod.cdArvProd, "001", 3.0, "2009", "0001", "12", ++n, prod.cdProduto, prod.nome};
    for (const Variant& v : prod.meses) r.push_back(v);
    p.rows.push_back(std::move(r));
  }
  return p;
}

// Without a value the packet keeps its columns but has no row, which differs from a row of zeros.
Packet PacoteTotais(const std::optional<std::array<double, 12>>& totais) {
  Packet p;
  for (const char* m : kMeses) p.fields.push_back(F(std::string("VRTOTAL") + m));
  if (totais) p.rows.push_back(Row(totais->begin(), totais->end()));
  return p;
}

// An absent status means no row at all, while an empty one gives a row with a blank
// IDITEMORCAMENTO.
Packet PacoteDadosFilial(const std::optional<std::string>& status, const std::string& nome) {
  Packet p;
  p.fields = {S("CDFILIAL", 4),  S("NMFILIAL", 30),       S("NRANOORCAOP", 4),
              F("CDVERSORCAOP"), S("IDITEMORCAMENTO", 1), S("CDDESPPREV", 3)};
  if (status) p.rows.push_back({"0001", nome, "2009", 3.0, *status, "001"});
  return p;
}

Packet PacoteMaiorVersao(std::optional<double> versao) {
  Packet p;
  p.fields = {F("CDVERSAOORCA"), S("NRMESINIVERORC", 2)};
  if (versao) p.rows.push_back({*versao, "01"});
  return p;
}

Packet PacoteFiliais(const std::vector<std::pair<std::string, std::string>>& filiais) {
  Packet p;
  p.fields = {S("CDFILIAL", 4), S("NMFILIAL", 30)};
  for (const auto& [cd, nm] : filiais) p.rows.push_back({cd, nm});
  return p;
}

Packet PacoteVersoes(const std::string& ano, const std::vector<std::string>& versoes) {
  Packet p;
  p.fields = {S("CDANOVERORCA", 4),
              S("CDVERSAOORCA", 40),
              S("NRMESINIVERORC", 2),
              {"DATAINI", FieldType::DateTime, 0},
              {"DATAFIN", FieldType::DateTime, 0}};
  for (const std::string& v : versoes) p.rows.push_back({ano, v, "01", "2009-01-01T00:00:00", "2009-12-31T00:00:00"});
  return p;
}


// The handlers keep references to mutex and dados, so both must outlive the server's thread. A
// test that changes dados while the server runs must hold the mutex; the next call then sees the
// change, since packets are built at each request.
void ResponderMetodosDaTela(ScriptedServer& server, std::mutex& mutex, const DadosServidor& dados) {
  server.On("GetProdDesp", [&](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    return Reply::Value(Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}));
  });
  server.On("GetMaiorVersao", [&](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    return Reply::Value(Envelope(0, "", PacoteMaiorVersao(dados.maiorVersao)));
  });
  // Takes no lock because it reads nothing from dados; it accepts whatever is sent and leaves the
  // data as it was.
  server.On("SetProdDesp", [](const std::vector<Variant>&) { return Reply::Accepted(); });
  server.On("getPesqFilial", [&](const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<std::string, std::string>> found;
    const std::string code = args.at(0).toString();
    // "T" selects every branch; any other code must match exactly, and no match gives a packet
    // without rows.
    for (const auto& f : dados.filiais)
      if (code == "T" || f.first == code) found.push_back(f);
    return Reply::Value(Envelope(0, "", PacoteFiliais(found)));
  });
  server.On("GetVersao", [&](const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    // Compared as text, so a number 0 and the string "0" both ask for all versions. The year is
    // not filtered: it is copied from the request into every row.
    const std::string version = args.at(1).toString();
    for (const std::string& v : dados.versoes)
      if (version == "0" || v == version) found.push_back(v);
    return Reply::Value(Envelope(0, "", PacoteVersoes(args.at(0).toString(), found)));
  });
}

std::string RenderCall(const RecordedCall& call) {
  std::string out = call.method + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i) out += ",";
    // The size check covers a call recorded with fewer flags than arguments; those left over are
    // shown as passed by value.
    if (i < call.byRef.size() && call.byRef[i]) out += "&";
    out += RenderArg(call.args[i]);
  }
  return out + ")";
}

std::string RenderCalls(const std::vector<RecordedCall>& calls) {
  std::string out;
  for (const auto& c : calls) out += (out.empty() ? "" : " ") + RenderCall(c);
  return out;
}

std::string JoinMethods(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) out += (out.empty() ? "" : " ") + m;
  return out;
}

}  // namespace tests::support
