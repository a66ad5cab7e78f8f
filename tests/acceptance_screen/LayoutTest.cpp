// What the screen is made of and how each mode lays it out, read from the
// driver's state snapshot.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using LayoutTest = SessionFixture;

// Joins the names with single spaces in the order of the snapshot, so one string comparison checks
// presence, order and absence of extras. A dataset without fields gives an empty string.
std::string Campos(const json& dataset) {
  std::string out;
  for (const json& f : dataset["fields"]) out += (out.empty() ? "" : " ") + f.get<std::string>();
  return out;
}

// "FIELD:title:width:ro|rw:alignment:titleAlignment" per column.
std::string Colunas(const json& grid) {
  // The first product column, for example, becomes "CDARVPROD:Código:100:ro:default:center".
  // Comparing the joined string catches a missing, added or reordered column as well as a changed
  // property.
  std::string out;
  for (const json& c : grid["columns"])
    out += (out.empty() ? "" : " ") + c["field"].get<std::string>() + ":" + c["title"].get<std::string>() + ":" +
           std::to_string(c["width"].get<int>()) + ":" + (c["readOnly"].get<bool>() ? "ro" : "rw") + ":" +
           c["alignment"].get<std::string>() + ":" + c["titleAlignment"].get<std::string>();
  return out;
}

// Abrir's default caller gives the embedded layout. The sizes are compared exactly, as they come
// from the design: the grid's panel, at 949, is even wider than the 940 of the window.
TEST_F(LayoutTest, EmbeddedModeShowsTheCallersValuesGreyedWithMonthColumnsAndTotalsAtDesignSize) {
  const auto run = Sessao({Abrir({.status = "D"}), Estado(), Fechar()});
  const json& f = Form(run, 2);
  EXPECT_EQ(f["class"], "TfrmProdDesp");
  EXPECT_EQ(f["caption"], "Produtos por Tipo de Despesa");
  EXPECT_EQ(f["width"], 940);
  EXPECT_EQ(f["height"], 514);
  EXPECT_EQ(f["borderStyle"], "sizeable");
  EXPECT_EQ(f["active"], true);
  const json& c = f["controls"];
  EXPECT_EQ(c["lblCodTela"]["caption"], "BRV10395");
  // Enabled state and colour are separate properties, so a box could be locked and still look
  // editable; both are checked.
  for (const char* box : {"speAno", "edtVersao", "medCdFilial"}) {
    EXPECT_EQ(c[box]["enabled"], false) << box;
    EXPECT_EQ(c[box]["color"], "clInactiveBorder") << box;
  }
  // These are the values that the embedded load sends to the server as year, version and branch.
  EXPECT_EQ(c["speAno"]["text"], "2009");
  EXPECT_EQ(c["speAno"]["kind"], "TSpinEdit");
  EXPECT_EQ(c["edtVersao"]["text"], "3");
  EXPECT_EQ(c["medCdFilial"]["text"], "0001");
  EXPECT_EQ(c["medCdFilial"]["kind"], "TMaskEdit");
  EXPECT_EQ(c["edtNmDespesa"]["text"], "Material de limpeza");
  EXPECT_EQ(c["btnPesqVersao"]["visible"], false);
  EXPECT_EQ(c["btnPesqFilial"]["visible"], false);
  EXPECT_EQ(c["grbTotDesp"]["visible"], true);
  // The two trailing spaces belong to the caption.
  EXPECT_EQ(c["grbTotDesp"]["caption"], "Total por Despesa  ");
  EXPECT_EQ(c["grbTotDesp"]["bold"], true);
  EXPECT_EQ(c["grbTotDesp"]["width"], 804);
  EXPECT_EQ(c["grbTotDesp"]["height"], 63);
  EXPECT_EQ(c["pgcPadrao"]["width"], 924);
  EXPECT_EQ(c["dbgPadrao"]["width"], 939);
  EXPECT_EQ(c["dbgPadrao"]["height"], 254);
  EXPECT_EQ(c["scbFolhaDados"]["width"], 943);
  EXPECT_EQ(c["scbFolhaDados"]["height"], 258);
  EXPECT_EQ(c["panDbgPadrao"]["width"], 949);
  EXPECT_EQ(c["panDbgPadrao"]["height"], 264);
  EXPECT_EQ(f["focus"], "dbgPadrao");

  const json& g = f["grids"]["dbgPadrao"];
  EXPECT_EQ(g["dataset"], "cdsProdDesp");
  EXPECT_EQ(g["editing"], true);
  // Each month is added with a leading space, as in " VRORCAMENTOJAN:JAN:45:rw:left:center", so
  // the result can follow the two fixed columns directly.
  std::string meses;
  for (const char* m : kMeses) meses += std::string(" VRORCAMENTO") + m + ":" + m + ":45:rw:left:center";
  // Only the month columns are "rw"; code and name stay read-only even while the grid allows
  // editing.
  EXPECT_EQ(Colunas(g), "CDARVPROD:Código:100:ro:default:center NMPRODUTO:Nome:250:ro:default:center" + meses);

  const json& t = f["grids"]["dbgProdDespTot"];
  EXPECT_EQ(t["dataset"], "cdsTotalMes");
  EXPECT_EQ(t["editing"], false);
  // ASSERT stops the test here because the loop below indexes twelve columns, and reading past the
  // end of a const JSON array is undefined.
  ASSERT_EQ(t["columns"].size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    // The totals dataset declares its fields as JAN, JUL, FEV, AGO and so on, so the order of the
    // columns cannot be inferred from it and is checked here.
    EXPECT_EQ(t["columns"][i]["field"], std::string("VRTOTAL") + kMeses[i]);
    EXPECT_EQ(t["columns"][i]["title"], kMeses[i]);
    EXPECT_EQ(t["columns"][i]["alignment"], "center");
    EXPECT_EQ(t["columns"][i]["titleAlignment"], "center");
  }
  EXPECT_EQ(c["dbgProdDespTot"]["color"], "clInfoBk");
}

TEST_F(LayoutTest, StandaloneModeIsNarrowFixedWithoutMonthsOrTotalsAndAnEmptyBranchBox) {
  // The lower-case name and the one with a trailing space must behave like no caller at all: the
  // caller is matched exactly, without trimming or folding case.
  for (const std::string tela : {"", "KTX32000", "brv10000", "BRV10000 "}) {
    // The quotes make an empty name or a trailing space visible in a failure message.
    SCOPED_TRACE("caller '" + tela + "'");
    const auto run = Sessao({Abrir({.tela = tela}), Estado(), Fechar()});
    const json& f = Form(run, 2);
    EXPECT_EQ(f["width"], 730);
    EXPECT_EQ(f["height"], 514);
    EXPECT_EQ(f["borderStyle"], "single");
    const json& c = f["controls"];
    for (const char* box : {"speAno", "edtVersao", "medCdFilial"}) {
      EXPECT_EQ(c[box]["enabled"], true) << box;
      EXPECT_EQ(c[box]["color"], "clInfoBk") << box;
    }
    EXPECT_EQ(c["speAno"]["text"], "2009");
    EXPECT_EQ(c["edtVersao"]["text"], "3");
    // Year and version are filled in this mode too; only the branch is left for the user to enter.
    EXPECT_EQ(c["medCdFilial"]["text"], "");
    EXPECT_EQ(c["btnPesqVersao"]["visible"], true);
    EXPECT_EQ(c["btnPesqFilial"]["visible"], true);
    EXPECT_EQ(c["grbTotDesp"]["visible"], false);
    // The hidden totals box is also collapsed to a height of 1, so both its visibility and its
    // size change with the mode.
    EXPECT_EQ(c["grbTotDesp"]["height"], 1);
    EXPECT_EQ(c["pgcPadrao"]["width"], 700);
    EXPECT_EQ(c["dbgPadrao"]["width"], 700);
    EXPECT_EQ(c["scbFolhaDados"]["width"], 700);
    EXPECT_EQ(c["panDbgPadrao"]["width"], 695);
    EXPECT_EQ(c["panDbgPadrao"]["height"], 350);
    // The month columns are absent here, not merely read-only.
    EXPECT_EQ(Colunas(f["grids"]["dbgPadrao"]),
              "CDARVPROD:Código:100:ro:default:center NMPRODUTO:Nome:250:ro:default:center");
    // The same server serves all four sessions, so its recorded calls are emptied before the next
    // caller opens the screen.
    server.ClearCalls();
  }
}

TEST_F(LayoutTest, TheFilterPanelHeaderStripAndCommandButtonsAsDesigned) {
  const auto run = Sessao({Abrir({.tela = ""}), Estado(), Fechar()});
  const json& c = Form(run, 2)["controls"];
  EXPECT_EQ(c["panTpDespesa"]["height"], 32);
  EXPECT_EQ(c["panFiltro"]["height"], 34);
  EXPECT_EQ(c["lblNmDespesa"]["caption"], "Tipo de Despesa");
  EXPECT_EQ(c["lblNmDespesa"]["bold"], true);
  // Unlike the three filter boxes, this one stays disabled and grey in standalone mode as well.
  EXPECT_EQ(c["edtNmDespesa"]["enabled"], false);
  EXPECT_EQ(c["edtNmDespesa"]["width"], 244);
  EXPECT_EQ(c["edtNmDespesa"]["color"], "clInactiveBorder");
  EXPECT_EQ(c["lblAno"]["caption"], "Ano");
  EXPECT_EQ(c["lblVersao"]["caption"], "Versão");
  EXPECT_EQ(c["lblFilial"]["caption"], "Filial");
  // Tab order follows the filter from year to version to branch.
  EXPECT_EQ(c["speAno"]["tabOrder"], 0);
  EXPECT_EQ(c["edtVersao"]["tabOrder"], 1);
  EXPECT_EQ(c["medCdFilial"]["tabOrder"], 2);
  EXPECT_EQ(c["edtVersao"]["width"], 41);
  EXPECT_EQ(c["medCdFilial"]["width"], 49);
  // Although the control is a mask edit, it has no mask, so text such as "  12" can stand in it.
  EXPECT_EQ(c["medCdFilial"]["editMask"], "");
  EXPECT_EQ(c["btnPesqVersao"]["hint"], "Pesquisar");
  EXPECT_EQ(c["btnPesqFilial"]["hint"], "Pesquisar");
  struct Botao {
    const char* name;
    const char* caption;
    const char* hint;
  };
  // The trailing space in "Gravar " is part of both caption and hint. An empty hint means that the
  // button must have none.
  const Botao botoes[] = {{"sbtGravar", "Gravar ", "Gravar "},
                          {"sbtAtualizaGrade", "Atualizar Grade", "Atualizar grade de produtos"},
                          {"btnRedefinir", "Redefinir", ""},
                          {"btnReplicar", "Replicar", ""}};
  for (const Botao& b : botoes) {
    EXPECT_EQ(c[b.name]["kind"], "TButtonFlat") << b.name;
    EXPECT_EQ(c[b.name]["caption"], b.caption) << b.name;
    EXPECT_EQ(c[b.name]["hint"], b.hint) << b.name;
    EXPECT_EQ(c[b.name]["bold"], true) << b.name;
  }
  EXPECT_EQ(c["sbtImprimir"]["enabled"], false);
}

TEST_F(LayoutTest, DatasetsHoldTheirFieldsInDeclaredOrderAndDisplayWithBrazilianSeparators) {
  // Set before the session starts, because the load during opening already answers from dados. The
  // row mixes a fraction below one, a null, a nine-digit amount and zeros to exercise the display
  // format.
  dados.produtos = {{"000001",
                     "1.01.001",
                     "Resma",
                     {1234.56, 0.5, Variant(), 999999999.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 12.0}}};
  const auto run = Sessao({Abrir(), Estado(), Fechar()});
  const json& d = Form(run, 2)["datasets"];
  EXPECT_EQ(Campos(d["cdsProdDesp"]),
            "CDARVPROD CDDESPPREV CDVERSORCAOP NRANOORCAOP CDFILIAL NRSEQITEMORCA NRPRODITEMORCAOP CDPRODUTO "
            "NMPRODUTO VRORCAMENTOJAN VRORCAMENTOFEV VRORCAMENTOMAR VRORCAMENTOABR VRORCAMENTOMAI "
            "VRORCAMENTOJUN VRORCAMENTOJUL VRORCAMENTOAGO VRORCAMENTOSET VRORCAMENTOOUT VRORCAMENTONOV "
            "VRORCAMENTODEZ");
  EXPECT_EQ(Campos(d["cdsTotalMes"]),
            "VRTOTALJAN VRTOTALJUL VRTOTALFEV VRTOTALAGO VRTOTALMAR VRTOTALSET VRTOTALABR VRTOTALOUT "
            "VRTOTALMAI VRTOTALNOV VRTOTALJUN VRTOTALDEZ");
  EXPECT_EQ(Campos(d["cdsDadosFiliOrca"]), "CDFILIAL NMFILIAL NRANOORCAOP CDVERSORCAOP IDITEMORCAMENTO CDDESPPREV");
  EXPECT_EQ(Campos(d["cdsMaiorVersao"]), "CDVERSAOORCA NRMESINIVERORC");
  EXPECT_EQ(Campos(d["cdsPesqFilial"]), "CDFILIAL NMFILIAL");
  EXPECT_EQ(Campos(d["cdsVersao"]), "CDANOVERORCA CDVERSAOORCA NRMESINIVERORC DATAINI DATAFIN");

  // The budget fields run from January at index 9 to December at index 20, after nine key and name
  // fields.
  const json& prod = d["cdsProdDesp"]["display"][0];
  EXPECT_EQ(prod[9], "1.234,56");
  EXPECT_EQ(prod[10], "0,50");
  EXPECT_EQ(prod[11], "");  // null
  EXPECT_EQ(prod[12], "999.999.999,00");
  EXPECT_EQ(prod[20], "12,00");
  // The raw row keeps the null, so an empty display can be told from a zero, which would show
  // digits.
  EXPECT_EQ(d["cdsProdDesp"]["rows"][0][11], nullptr);
  // Here the months are interleaved, so index 1 is July and not February, while December is still
  // last.
  const json& tot = d["cdsTotalMes"]["display"][0];
  EXPECT_EQ(tot[0], "1.234,56");       // JAN
  EXPECT_EQ(tot[1], "7.000,00");       // JUL
  EXPECT_EQ(tot[11], "1.234.567,50");  // DEZ
  EXPECT_EQ(d["cdsMaiorVersao"]["display"][0][0], "3");
}

}  // namespace
}  // namespace acceptance
