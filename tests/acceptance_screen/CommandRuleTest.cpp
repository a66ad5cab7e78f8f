// The command rule as the snapshot shows it: which of the commands it sets
// are enabled for each combination of editing, empty list, latest version,
// item status and mode.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using CommandRuleTest = SessionFixture;

// The enabled commands among those the rule sets; each base button must
// follow its menu item.
std::string Habilitados(const json& form) {
  const json& c = form["controls"];
  for (const char* b : {"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Confirmar", "Cancelar"})
    EXPECT_EQ(c[std::string("sbt") + b]["enabled"], c[std::string("mnu") + b]["enabled"]) << b;
  std::string out;
  for (const char* n : {"mnuIncluir", "mnuAlterar", "mnuExcluir", "mnuProcurar", "mnuVerificar", "mnuConfirmar",
                        "mnuCancelar", "sbtGravar", "btnRedefinir", "btnReplicar", "sbtAtualizaGrade"})
    if (c[n]["enabled"].get<bool>()) out += (out.empty() ? "" : " ") + std::string(n);
  return out;
}

struct Caso {
  const char* nome;
  std::string tela;
  std::optional<std::string> status;  // loaded branch budget status
  std::optional<double> maior;        // latest version (none: no row)
  std::string versao;                 // version box
  bool vazio;                         // no product rows
  bool editando;                      // a month cell typed, row not left
  const char* esperado;
};

TEST_F(CommandRuleTest, TheTableOfCommandsCaseByCase) {
  const char* kTudo = "mnuAlterar mnuExcluir mnuProcurar mnuVerificar sbtGravar btnRedefinir sbtAtualizaGrade";
  const Caso casos[] = {
      {"embedded open latest", "BRV10000", "D", 3, "3", false, false, kTudo},
      {"embedded editing", "BRV10000", "D", 3, "3", false, true, "mnuConfirmar mnuCancelar"},
      {"embedded empty", "BRV10000", "D", 3, "3", true, false, "mnuVerificar sbtAtualizaGrade"},
      {"embedded not latest", "BRV10000", "D", 4, "3", false, false, "mnuVerificar"},
      {"embedded leading zero", "BRV10000", "D", 3, "03", false, false, "mnuVerificar"},
      {"embedded no latest row", "BRV10000", "D", std::nullopt, "3", false, false, "mnuVerificar"},
      {"embedded closed E", "BRV10000", "E", 3, "3", false, false, ""},
      {"embedded closed A", "BRV10000", "A", 3, "3", false, false, ""},
      {"embedded lower-case e is open", "BRV10000", "e", 3, "3", false, false, kTudo},
      {"embedded lower-case a is open", "BRV10000", "a", 3, "3", false, false, kTudo},
      {"embedded no branch row is open", "BRV10000", std::nullopt, 3, "3", false, false, kTudo},
      {"standalone open latest", "", "D", 3, "3", false, false,
       "mnuAlterar mnuExcluir mnuProcurar mnuVerificar btnRedefinir btnReplicar sbtAtualizaGrade"},
      {"standalone closed", "", "E", 3, "3", false, false, "btnReplicar"},
      {"standalone not latest", "", "D", 2, "3", false, false, "mnuVerificar btnReplicar"},
      {"standalone empty", "", "D", 3, "3", true, false, "mnuVerificar btnReplicar sbtAtualizaGrade"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    {
      std::lock_guard<std::mutex> lock(mutex);
      dados = Dados{};
      dados.status = c.status;
      dados.maiorVersao = c.maior;
      if (c.vazio) dados.produtos.clear();
    }
    std::vector<json> cmds = {Abrir({.versao = c.versao, .status = "D", .tela = c.tela})};
    // Standalone: the month columns are gone; editing is tried in embedded mode only.
    if (c.editando)
      cmds.push_back(Cmd("cell", {{"grid", "dbgPadrao"}, {"row", 0}, {"field", "VRORCAMENTOJAN"}, {"text", "5"}}));
    cmds.push_back(Estado());
    cmds.push_back(Cmd("get", {{"var", "stIDITEMORCAMENTO"}}));
    cmds.push_back(Fechar());
    const auto run = Sessao(cmds);
    const int estado = c.editando ? 3 : 2;
    const json& f = Form(run, estado);
    if (c.editando) {
      EXPECT_EQ(f["datasets"]["cdsProdDesp"]["state"], "edit");
    }
    EXPECT_EQ(Habilitados(f), c.esperado);
    EXPECT_EQ(run.Reply(estado + 1)["value"], c.status.value_or(""));
    EXPECT_EQ(f["controls"]["sbtIncluir"]["enabled"], false);
    EXPECT_EQ(f["controls"]["sbtImprimir"]["enabled"], false);
    server.ClearCalls();
  }
}

TEST_F(CommandRuleTest, EnteringTheGridAndLeavingAnEditRunTheRuleAgain) {
  const auto run = Sessao({Abrir(), Estado(), Celula(0, "VRORCAMENTOJAN", "5"), Estado(),  // 3, 4: edit
                           Clicar("sbtCancelar"), Estado(),                                // 5, 6: cancelled
                           Fechar()});
  EXPECT_EQ(Habilitados(Form(run, 4)), "mnuConfirmar mnuCancelar");
  EXPECT_EQ(Form(run, 6)["datasets"]["cdsProdDesp"]["state"], "browse");
  EXPECT_EQ(Habilitados(Form(run, 6)),
            "mnuAlterar mnuExcluir mnuProcurar mnuVerificar sbtGravar btnRedefinir sbtAtualizaGrade");
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");  // a cancelled edit calls nothing
}

}  // namespace
}  // namespace acceptance
