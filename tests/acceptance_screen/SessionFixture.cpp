#include "SessionFixture.h"

#include "platform/data/ClientDataSet.h"

namespace acceptance {

using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Row;
using tests::support::Envelope;

namespace {

FieldDef S(const std::string& name, int size) { return {name, FieldType::String, size}; }
FieldDef F(const std::string& name) { return {name, FieldType::Float, 0}; }

std::string RenderArg(const Variant& v) {
  if (!v.isPacket()) return v.debugString();
  const Packet& p = v.asPacket();
  if (p.isDelta) return "delta[" + platform::data::DescribeDelta(p, "CDPRODUTO") + "]";
  return v.debugString();
}

std::string RenderCall(const tests::support::RecordedCall& call) {
  std::string out = call.method + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i) out += ",";
    if (i < call.byRef.size() && call.byRef[i]) out += "&";
    out += RenderArg(call.args[i]);
  }
  return out + ")";
}

std::string Quoted(const json& v) { return "\"" + v.get<std::string>() + "\""; }

std::string RenderEvent(const json& e) {
  const std::string name = e.value("event", "");
  if (name == "cursor") return "cursor(" + e.value("shape", "") + ")";
  if (name == "progress") {
    if (!e.value("shown", false)) return "progress(hide)";
    return "progress(" + std::to_string(e.value("kind", -1)) + "," + Quoted(e.value("text", json(""))) + ")";
  }
  if (name == "call") return "call(" + e.value("method", "") + ")";
  if (name == "modal")
    return "modal(" + e.value("form", "") + "," + (e.value("shown", false) ? "shown" : "closed") + ")";
  if (name == "dialog") {
    std::string buttons;
    for (const json& b : e.value("buttons", json::array()))
      buttons += (buttons.empty() ? "" : " ") + b.get<std::string>();
    return "dialog(" + e.value("type", "") + "," + Quoted(e.value("text", json(""))) + "," + buttons + ")";
  }
  if (name == "message") return "message(" + e.value("type", "") + "," + Quoted(e.value("text", json(""))) + ")";
  if (name == "picklist") return "picklist(" + Quoted(e.value("title", json(""))) + ")";
  if (name == "messagebox")
    return "messagebox(" + Quoted(e.value("text", json(""))) + "," + std::to_string(e.value("flags", 0)) + ")";
  return name + "(?)";
}

}  // namespace

Packet PacoteProdutos(const std::vector<Produto>& produtos) {
  Packet p;
  p.fields = {S("CDARVPROD", 10),    S("CDDESPPREV", 3), F("CDVERSORCAOP"),   S("NRANOORCAOP", 4),
              S("CDFILIAL", 4),      S("NRSEQITEMORCA", 10), F("NRPRODITEMORCAOP"),
              S("CDPRODUTO", 10),    S("NMPRODUTO", 50)};
  for (const char* m : kMeses) p.fields.push_back(F(std::string("VRORCAMENTO") + m));
  double n = 0;
  for (const Produto& prod : produtos) {
    Row r = {prod.cdArvProd, "001", 3.0, "2009", "0001", "12", ++n, prod.cdProduto, prod.nome};
    for (const Variant& v : prod.meses) r.push_back(v);
    p.rows.push_back(std::move(r));
  }
  return p;
}

Packet PacoteTotais(const std::optional<std::array<double, 12>>& totais) {
  Packet p;
  for (const char* m : kMeses) p.fields.push_back(F(std::string("VRTOTAL") + m));
  if (totais) p.rows.push_back(Row(totais->begin(), totais->end()));
  return p;
}

Packet PacoteDadosFilial(const std::optional<std::string>& status) {
  Packet p;
  p.fields = {S("CDFILIAL", 4), S("NMFILIAL", 30), S("NRANOORCAOP", 4), F("CDVERSORCAOP"),
              S("IDITEMORCAMENTO", 1), S("CDDESPPREV", 3)};
  if (status) p.rows.push_back({"0001", "Matriz", "2009", 3.0, *status, "001"});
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
  p.fields = {S("CDANOVERORCA", 4), S("CDVERSAOORCA", 40), S("NRMESINIVERORC", 2),
              {"DATAINI", FieldType::DateTime, 0}, {"DATAFIN", FieldType::DateTime, 0}};
  for (const std::string& v : versoes)
    p.rows.push_back({ano, v, "01", "2009-01-01T00:00:00", "2009-12-31T00:00:00"});
  return p;
}

json Cmd(const std::string& name, json fields) {
  json c = std::move(fields);
  c["cmd"] = name;
  return c;
}

json Abrir(const Abertura& a) {
  return Cmd("call", {{"entry", "criaProdDesp"},
                      {"args", {a.ano, a.versao, a.filial, a.nome, a.seq, a.desp, a.status, a.tela}}});
}
json Fechar() { return Cmd("close", {{"form", "frmProdDesp"}}); }
json Estado() { return Cmd("state"); }
json Clicar(const std::string& control) { return Cmd("click", {{"control", control}}); }
json Botao(const std::string& button) { return Cmd("answer", {{"button", button}}); }
json Celula(int row, const std::string& field, const std::string& text) {
  return Cmd("cell", {{"grid", "dbgPadrao"}, {"row", row}, {"field", field}, {"text", text}});
}
json Linha(int row) { return Cmd("row", {{"grid", "dbgPadrao"}, {"row", row}}); }
json Foco(const std::string& control) { return Cmd("focus", {{"control", control}}); }
json Tecla(const std::string& control, const std::string& key) {
  return Cmd("key", {{"control", control}, {"key", key}});
}
json Digitar(const std::string& control, const std::string& text) {
  return Cmd("type", {{"control", control}, {"text", text}});
}
json Colar(const std::string& control, const std::string& text) {
  return Cmd("settext", {{"control", control}, {"text", text}});
}

void SessionFixture::SetUp() {
  server.On("GetProdDesp", [this](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    return Reply::Value(Envelope(0, "", Variant{Variant(PacoteProdutos(dados.produtos)),
                                                Variant(PacoteTotais(dados.totais)),
                                                Variant(PacoteDadosFilial(dados.status))}));
  });
  server.On("GetMaiorVersao", [this](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    return Reply::Value(Envelope(0, "", PacoteMaiorVersao(dados.maiorVersao)));
  });
  server.On("SetProdDesp", [](const std::vector<Variant>&) { return Reply::Accepted(); });
  server.On("getPesqFilial", [this](const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<std::string, std::string>> found;
    const std::string code = args.at(0).toString();
    for (const auto& f : dados.filiais)
      if (code == "T" || f.first == code) found.push_back(f);
    return Reply::Value(Envelope(0, "", PacoteFiliais(found)));
  });
  server.On("GetVersao", [this](const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    const std::string version = args.at(1).toString();
    for (const std::string& v : dados.versoes)
      if (version == "0" || v == version) found.push_back(v);
    return Reply::Value(Envelope(0, "", PacoteVersoes(args.at(0).toString(), found)));
  });
}

drivertest::HostRun SessionFixture::Sessao(std::vector<json> commands, bool traceCalls) {
  for (std::size_t i = 0; i < commands.size(); ++i) commands[i]["id"] = static_cast<int>(i + 1);
  std::vector<std::string> args = {"--ui", "driver", "--package", BRV_PACKAGE_PATH};
  if (traceCalls) args.push_back("--trace-calls");
  const std::string password = dir.Write("senha", "senha-de-teste\n");
  const std::vector<std::string> env = {"BRV_SERVER_HOST=" + server.Host(),
                                        "BRV_SERVER_PORT=" + std::to_string(server.Port()),
                                        "BRV_OPERATOR=0042", "BRV_PASSWORD_FILE=" + password,
                                        "BRV_TLS=0"};
  drivertest::HostRun run = drivertest::RunHost(args, commands, env);
  EXPECT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_FALSE(run.timedOut) << run.Dump();
  EXPECT_TRUE(run.badLines.empty()) << run.Dump();
  return run;
}

void SessionFixture::Responder(const std::string& method, tests::support::ScriptedServer::Handler handler) {
  server.On(method, std::move(handler));
}

std::string SessionFixture::Chamadas() const {
  std::string out;
  for (const auto& c : server.Calls()) out += (out.empty() ? "" : " ") + RenderCall(c);
  return out;
}

std::string SessionFixture::Chamadas(const std::string& method) const {
  std::string out;
  for (const auto& c : server.Calls(method)) out += (out.empty() ? "" : " ") + RenderCall(c);
  return out;
}

std::string SessionFixture::Metodos() const {
  std::string out;
  for (const auto& m : server.Methods()) out += (out.empty() ? "" : " ") + m;
  return out;
}

std::string Eventos(const drivertest::HostRun& run, int id) {
  const int end = run.ReplyIndex(id);
  if (end < 0) return "<no reply " + std::to_string(id) + ">";
  int begin = end - 1;
  while (begin >= 0 && !run.lines[begin].contains("ok")) --begin;
  std::string out;
  for (int i = begin + 1; i < end; ++i)
    if (run.lines[i].contains("event")) out += (out.empty() ? "" : " ") + RenderEvent(run.lines[i]);
  return out;
}

std::string TodosEventos(const drivertest::HostRun& run) {
  std::string out;
  for (const json& l : run.lines)
    if (l.contains("event")) out += (out.empty() ? "" : " ") + RenderEvent(l);
  return out;
}

const json& Form(const drivertest::HostRun& run, int stateId, const std::string& name) {
  static const json kNone = json::object();
  const json& reply = run.Reply(stateId);
  if (!reply.contains("state")) return kNone;
  for (const json& f : reply["state"]["forms"])
    if (f.value("name", "") == name) return f;
  ADD_FAILURE() << "no form " << name << " in the state of command " << stateId;
  return kNone;
}

}  // namespace acceptance
