#include "SessionFixture.h"

namespace acceptance {

namespace {

std::string Quoted(const json& v) { return "\"" + v.get<std::string>() + "\""; }

// An event of a kind not handled here comes out as its name with (?), so it shows up in the
// compared text instead of vanishing. Absent fields fall back to defaults, such as kind -1.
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

json Cmd(const std::string& name, json fields) {
  // The name is set last, so it wins over a "cmd" among the fields.
  json c = std::move(fields);
  c["cmd"] = name;
  return c;
}

json Abrir(const Abertura& a) {
  return Cmd("call", {{"entry", "criaProdDesp"}, {"args", tests::support::Argumentos(a)}});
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

drivertest::HostRun SessionFixture::Sessao(std::vector<json> commands, bool traceCalls) {
  // Overwrites any id a test put in; these numbers are what Eventos and Form take.
  for (std::size_t i = 0; i < commands.size(); ++i) commands[i]["id"] = static_cast<int>(i + 1);
  std::vector<std::string> args = {"--ui", "driver", "--package", BRV_PACKAGE_PATH};
  if (traceCalls) args.push_back("--trace-calls");
  drivertest::HostRun run = drivertest::RunHost(args, commands, Ambiente());
  // EXPECT, not ASSERT: a function that returns a value cannot use ASSERT, and the test still gets
  // the run to look at.
  EXPECT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_FALSE(run.timedOut) << run.Dump();
  EXPECT_TRUE(run.badLines.empty()) << run.Dump();
  return run;
}

std::vector<std::string> SessionFixture::Ambiente() {
  // Sessions of one test share this folder, so a later one starts with the settings an earlier one
  // left there.
  const std::string password = dir.Write("senha", "senha-de-teste\n");
  // The operator's view choices go to this test's own folder.
  return {"BRV_SERVER_HOST=" + server.Host(),
          "BRV_SERVER_PORT=" + std::to_string(server.Port()),
          "BRV_OPERATOR=0042",
          "BRV_PASSWORD_FILE=" + password,
          "BRV_TLS=0",
          "XDG_CONFIG_HOME=" + dir.File("config")};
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
  // Unlike Eventos, this also takes in events written after the last reply.
  for (const json& l : run.lines)
    if (l.contains("event")) out += (out.empty() ? "" : " ") + RenderEvent(l);
  return out;
}

const json& Form(const drivertest::HostRun& run, int stateId, const std::string& name) {
  // Static because the function returns a reference, which must outlive the call.
  static const json kNone = json::object();
  const json& reply = run.Reply(stateId);
  if (!reply.contains("state")) return kNone;
  for (const json& f : reply["state"]["forms"])
    if (f.value("name", "") == name) return f;
  // Fails the test without stopping it; the caller goes on with an empty object.
  ADD_FAILURE() << "no form " << name << " in the state of command " << stateId;
  return kNone;
}

}  // namespace acceptance
