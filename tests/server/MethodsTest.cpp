// The nine methods of rdmCalcOrcaOper through the whole protocol (in-process
// sessions), on SQLite and, when BRV_TEST_PG_URL is set, on PostgreSQL.
//
// Data of smallSpec(): branches 0001..0006, the demo operator 0042 has
// 0001..0003; expense types 001..003 with 10 products each (001: products
// 000001, 000004, ...). 2026 version 1 is open ("D") except branch 0006; its
// items 0002/003 and 0003/002 have no rows yet. 2025 version 1 is closed
// ("E"); in 2025 version 2 the even branches are approved ("A").

#include <gtest/gtest.h>

#include "ServerTestSupport.h"

namespace servertest {
namespace {

class MethodsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
    harness = std::make_unique<Harness>(db->factory());
    c = harness->client();
  }

  // [status, message, payload] of a GetProdDesp call.
  json load(const std::string& year, const std::string& version, const std::string& branch,
            const std::string& expense, const std::string& op = "GET", Client* who = nullptr) {
    return (who ? who : c.get())->value("GetProdDesp", prodDespArgs(year, version, branch, expense, op));
  }
  json products(const std::string& branch, const std::string& expense = "001", const std::string& year = "2026",
                const std::string& version = "1") {
    json v = load(year, version, branch, expense);
    EXPECT_EQ(v[0], 0) << v.dump();
    return v[2][0];
  }
  // Products as "code JAN FEV" lines, the branch left out.
  std::string monthsOf(const std::string& branch, const std::string& expense = "001") {
    return render(products(branch, expense), {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOFEV", "VRORCAMENTODEZ"});
  }
  json save(const json& delta, Client* who = nullptr) {
    return (who ? who : c.get())->value("SetProdDesp", json::array({" ", {{"ref", delta}}, "N"}));
  }
  json replica(const std::string& origin, const std::string& list, const std::string& action,
               const std::string& year = "2026", const std::string& version = "1",
               const std::string& expense = "001") {
    return c->request("setReplica", json::array({origin, {{"ref", list}}, {{"ref", action}}, year, version,
                                                 {{"ref", expense}}, kOperator}));
  }
  void addVersion(const std::string& year, int version) {
    db->sql("INSERT INTO VERSAOORCA (CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC) VALUES (?, ?, '01')",
            {year, version});
  }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<Client> c;
};

// --- look-ups --------------------------------------------------------------

TEST_P(MethodsTest, LookupsOfBranchesAndVersions) {
  struct Case {
    const char* method;
    json params;
    std::vector<std::string> fields;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"getPesqFilial", {"T", "T"}, {"CDFILIAL"}, "0001|0002|0003|0004|0005|0006"},
      {"getPesqFilial", {"2", "T"}, {"CDFILIAL", "NMFILIAL"}, "0002 Filial Campinas"},
      {"getPesqFilial", {" 0003 ", "T"}, {"CDFILIAL"}, "0003"},
      {"getPesqFilial", {"0099", "T"}, {"CDFILIAL"}, ""},
      {"GetVersao", {"2025", 0, "T"}, {"CDANOVERORCA", "CDVERSAOORCA", "NRMESINIVERORC"}, "2025 1 01|2025 2 07"},
      {"GetVersao", {"2025", 2, ""}, {"CDVERSAOORCA", "DATAINI", "DATAFIN"},
       "2 2025-07-01T00:00:00 2025-12-31T00:00:00"},
      {"GetVersao", {"2025", 3, ""}, {"CDVERSAOORCA"}, ""},
      {"GetVersao", {"", 0, "T"}, {"CDVERSAOORCA"}, ""},
      {"GetMaiorVersao", {"2025"}, {"CDVERSAOORCA", "NRMESINIVERORC"}, "2 07"},
      {"GetMaiorVersao", {"2027"}, {"CDVERSAOORCA"}, ""},
  };
  for (const auto& k : cases) {
    json v = c->value(k.method, k.params);
    ASSERT_EQ(v[0], 0) << k.method << k.params.dump() << v.dump();
    EXPECT_EQ(render(v[2], k.fields), k.expected) << k.method << k.params.dump();
  }
  // The latest version is a float field, its start month a string.
  json latest = c->value("GetMaiorVersao", {"2026"})[2];
  EXPECT_TRUE(cell(latest, 0, "CDVERSAOORCA").is_number_float());
  EXPECT_EQ(cell(latest, 0, "CDVERSAOORCA"), 1.0);
}

TEST_P(MethodsTest, BranchListsFollowTheOperatorsRights) {
  EXPECT_EQ(render(c->value("GetFilialOrigem", {kOperator, "T"})[2], {"CDFILIAL"}), "0001|0002|0003");
  EXPECT_EQ(render(c->value("getVdFilialOigem", {kOperator, {{"ref", "2"}}})[2], {"CDFILIAL", "NMFILIAL"}),
            "0002 Filial Campinas");
  EXPECT_EQ(render(c->value("getVdFilialOigem", {kOperator, "0005"})[2], {"CDFILIAL"}), "") << "no right on 0005";
  EXPECT_EQ(render(c->value("GetListaFilial", {kOperator, "T", "T", "0002"})[2], {"IDMARCADO", "CDFILIAL"}),
            "N 0001|N 0003");
  // The operator argument must be the logged-in operator.
  EXPECT_EQ(c->error("GetFilialOrigem", {"0100", "T"})["code"], -32003);
  EXPECT_EQ(c->error("getVdFilialOigem", {"0100", "0005"})["code"], -32003);
  EXPECT_EQ(c->error("GetListaFilial", {"0100", "T", "T", "0001"})["code"], -32003);
  EXPECT_EQ(c->error("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", "0100"})["code"], -32003);
}

// --- GetProdDesp -----------------------------------------------------------

TEST_P(MethodsTest, GetReturnsRowsTotalsAndBranchData) {
  json v = load("2026", "1", "0001", "001");
  ASSERT_EQ(v[0], 0);
  ASSERT_EQ(v[2].size(), 3u);
  const json& p = v[2][0];
  auto r = rows(p);
  ASSERT_EQ(r.size(), 10u);
  // Sorted by tree code; keys as the client's dataset expects them.
  EXPECT_EQ(render(p, {"CDARVPROD", "CDPRODUTO"}, ',').substr(0, 35), "1.01.001 000001,1.01.004 000004,1.0");
  EXPECT_EQ(cell(p, 0, "CDVERSORCAOP"), 1.0);
  EXPECT_EQ(cell(p, 0, "NRANOORCAOP"), "2026");
  EXPECT_EQ(cell(p, 0, "NRSEQITEMORCA"), "1");
  EXPECT_EQ(cell(p, 0, "VRORCAMENTOJAN"), 550.0);  // demo formula for product 1, branch 1
  // Totals: one row, each month the sum of the rows.
  const json& t = v[2][1];
  ASSERT_EQ(rows(t).size(), 1u);
  for (const char* m : {"JAN", "JUL", "DEZ"}) {
    double sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) sum += cell(p, i, std::string("VRORCAMENTO") + m).get<double>();
    EXPECT_DOUBLE_EQ(cell(t, 0, std::string("VRTOTAL") + m).get<double>(), sum) << m;
  }
  EXPECT_EQ(render(v[2][2], {"CDFILIAL", "NMFILIAL", "NRANOORCAOP", "CDVERSORCAOP", "IDITEMORCAMENTO", "CDDESPPREV"}),
            "0001 Matriz São Paulo 2026 1 D 001");
}

TEST_P(MethodsTest, EmptyBranchGivesNoRowsAndZeroTotals) {
  json v = load("2026", "1", "", "001", "GET_CREATE");
  ASSERT_EQ(v[0], 0);
  EXPECT_TRUE(rows(v[2][0]).empty());
  EXPECT_EQ(render(v[2][1], {"VRTOTALJAN", "VRTOTALDEZ"}), "0 0");
  EXPECT_TRUE(rows(v[2][2]).empty());
  EXPECT_EQ(v[2][2]["packet"]["fields"].size(), 6u) << "an empty packet still has its fields";
}

TEST_P(MethodsTest, GetCreateFillsAnItemWithoutRowsOnce) {
  EXPECT_TRUE(rows(products("0002", "003")).empty()) << "GET creates nothing";
  json v = load("2026", "1", "0002", "003", "GET_CREATE");
  json p = v[2][0];
  ASSERT_EQ(rows(p).size(), 10u);
  EXPECT_EQ(render(p, {"NRPRODITEMORCAOP", "VRORCAMENTOJAN", "VRORCAMENTODEZ"}, ',').substr(0, 17),
            "1 0 0,2 0 0,3 0 0");
  ASSERT_EQ(save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 70}}))[0], 0);
  load("2026", "1", "0002", "003", "GET_CREATE");
  EXPECT_EQ(cell(products("0002", "003"), 0, "VRORCAMENTOJAN"), 70.0) << "the second GET_CREATE keeps the rows";
  EXPECT_EQ(rows(products("0002", "003")).size(), 10u);

  // A closed item is shown as it is, without rows being made.
  db->sql("DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2025' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001'");
  v = load("2025", "1", "0001", "001", "GET_CREATE");
  EXPECT_EQ(v[0], 0);
  EXPECT_TRUE(rows(v[2][0]).empty());
  EXPECT_EQ(cell(v[2][2], 0, "IDITEMORCAMENTO"), "E");
}

TEST_P(MethodsTest, AtualizaAddsNewlyLinkedProductsAndKeepsValues) {
  const std::string before = monthsOf("0001");
  db->sql("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES ('000031', '9.99.999', 'Produto novo')");
  db->sql("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) VALUES ('001', '000031')");
  json v = load("2026", "1", "0001", "001", "ATUALIZA");
  ASSERT_EQ(v[0], 0) << v.dump();
  EXPECT_EQ(monthsOf("0001"), before + "|000031 0 0 0") << "old rows keep their values, the new one is zero";
  EXPECT_EQ(cell(products("0001"), 10, "NRPRODITEMORCAOP"), 11.0);
}

TEST_P(MethodsTest, RedefineRebuildsTheListWithZeros) {
  json v = load("2026", "1", "0001", "001", "REDEFINE");
  ASSERT_EQ(v[0], 0);
  EXPECT_EQ(rows(v[2][0]).size(), 10u);
  EXPECT_EQ(render(v[2][1], {"VRTOTALJAN", "VRTOTALJUN", "VRTOTALDEZ"}), "0 0 0");
  EXPECT_EQ(monthsOf("0001").substr(0, 27), "000001 0 0 0|000004 0 0 0|0");
}

TEST_P(MethodsTest, LoadRefusals) {
  addVersion("2024", 1);
  db->sql(
      "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, IDITEMORCAMENTO) "
      "VALUES ('2024', 1, '0001', '001', 1, 'D')");
  addVersion("2024", 2);
  struct Case {
    std::vector<std::string> args;  // year, version, branch, expense, op
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"2026", "1", "0001", "001", "APAGAR"}, 1, "Operação desconhecida: \"APAGAR\"."},
      {{"26", "1", "0001", "001", "GET"}, 1, "Ano inválido: \"26\". Informe o ano com quatro dígitos."},
      {{"2026", "um", "0001", "001", "GET"}, 1, "Versão inválida: \"um\". Informe um número inteiro."},
      {{"2026", "1", "0005", "001", "GET"}, 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {{"2026", "1", "0099", "001", "GET"}, 1, "Filial 0099 não cadastrada."},
      {{"2025", "1", "0001", "001", "ATUALIZA"}, 1, "Item de orçamento encerrado: alteração não permitida."},
      {{"2025", "2", "0002", "001", "REDEFINE"}, 1, "Item de orçamento encerrado: alteração não permitida."},
      {{"2024", "1", "0001", "001", "REDEFINE"}, 1, "Versão 1 não é a versão mais recente de 2024."},
      {{"2026", "1", "0001", "009", "ATUALIZA"}, 1,
       "Item de orçamento não encontrado: ano 2026, versão 1, filial 0001, despesa 009."},
  };
  for (const auto& k : cases) {
    json v = load(k.args[0], k.args[1], k.args[2], k.args[3], k.args[4]);
    EXPECT_EQ(v[0], k.status) << v.dump();
    EXPECT_EQ(v[1], k.message);
    EXPECT_TRUE(v[2].is_null());
  }
  EXPECT_EQ(rows(products("0001", "001", "2025", "1")).size(), 10u) << "the refused loads changed nothing";
}

// --- SetProdDesp "N" -------------------------------------------------------

TEST_P(MethodsTest, AutomaticSaveStoresOneChangedRow) {
  json p = products("0001");
  const double febBefore = cell(p, 0, "VRORCAMENTOFEV").get<double>();
  const double janTotal = cell(load("2026", "1", "0001", "001")[2][1], 0, "VRTOTALJAN").get<double>();
  json v = save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 100}}));
  EXPECT_EQ(v, json::array({0, "", nullptr}));
  json after = load("2026", "1", "0001", "001");
  EXPECT_EQ(cell(after[2][0], 0, "VRORCAMENTOJAN"), 100.0);
  EXPECT_EQ(cell(after[2][0], 0, "VRORCAMENTOFEV"), febBefore);
  EXPECT_DOUBLE_EQ(cell(after[2][1], 0, "VRTOTALJAN").get<double>(), janTotal - 550 + 100);
  // Values with decimals travel exactly; 0 and the upper bound are accepted.
  EXPECT_EQ(save(updateDelta(after[2][0], 0, {{"VRORCAMENTOJAN", 0.1}, {"VRORCAMENTOFEV", 999999999}}))[0], 0);
  json last = products("0001");
  EXPECT_EQ(cell(last, 0, "VRORCAMENTOJAN"), 0.1);
  EXPECT_EQ(save(updateDelta(last, 0, {{"VRORCAMENTOJAN", 0}}))[0], 0) << "old value 0.1 matched exactly";
}

TEST_P(MethodsTest, SecondWriterOfTheSameRowGetsAConflictAndTheFirstValueStays) {
  auto other = harness->client();
  json mine = products("0001");
  json theirs = load("2026", "1", "0001", "001", "GET", other.get())[2][0];
  EXPECT_EQ(save(updateDelta(mine, 0, {{"VRORCAMENTOJAN", 100}}))[0], 0);
  json v = save(updateDelta(theirs, 0, {{"VRORCAMENTOJAN", 200}}), other.get());
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000001 foi alterado por outro usuário. Recarregue os dados.");
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 100.0);
}

TEST_P(MethodsTest, ChangeSetIsAppliedWholeOrNotAtAll) {
  json p = products("0001");
  // Someone else changes the second row meanwhile.
  auto other = harness->client();
  ASSERT_EQ(save(updateDelta(p, 1, {{"VRORCAMENTOMAR", 5}}), other.get())[0], 0);
  json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 111}});
  json second = updateDelta(p, 1, {{"VRORCAMENTOJAN", 222}});
  delta["packet"]["rows"].push_back(second["packet"]["rows"][0]);
  json v = save(delta);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000004 foi alterado por outro usuário. Recarregue os dados.");
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 550.0) << "the valid first row was not applied";
}

TEST_P(MethodsTest, DeletionThroughAChangeSet) {
  json p = products("0001");
  EXPECT_EQ(save(deleteDelta(p, 0))[0], 0);
  EXPECT_EQ(rows(products("0001")).size(), 9u);
  json v = save(deleteDelta(p, 0));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000001 foi excluído por outro usuário. Recarregue os dados.");
}

TEST_P(MethodsTest, SaveRefusals) {
  addVersion("2024", 1);
  db->sql(
      "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, IDITEMORCAMENTO) "
      "VALUES ('2024', 1, '0001', '001', 1, 'D')");
  load("2024", "1", "0001", "001", "GET_CREATE");
  json old2024 = products("0001", "001", "2024", "1");
  addVersion("2024", 2);
  json p = products("0001");
  json closed = products("0002", "001", "2025", "2");  // approved "A"
  json foreign = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
  for (auto* side : {"old", "new"}) foreign["packet"]["rows"][0][side][4] = "0005";  // CDFILIAL
  json insert = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
  insert["packet"]["rows"][0] = {{"op", "insert"}, {"new", insert["packet"]["rows"][0]["new"]}};
  json rename = updateDelta(p, 0, {});
  rename["packet"]["rows"][0]["new"][8] = "Outro nome";  // NMPRODUTO

  struct Case {
    const char* what;
    json delta;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"negative", updateDelta(p, 0, {{"VRORCAMENTOABR", -1}}), 1,
       "Valor fora do intervalo de 0 a 999.999.999: produto 000001, mês ABR."},
      {"too big", updateDelta(p, 0, {{"VRORCAMENTODEZ", 1000000000}}), 1,
       "Valor fora do intervalo de 0 a 999.999.999: produto 000001, mês DEZ."},
      {"insert", insert, 1, "Inclusão de produtos não permitida: os produtos vêm do cadastro da despesa."},
      {"closed item", updateDelta(closed, 0, {{"VRORCAMENTOJAN", 1}}), 1,
       "Item de orçamento encerrado: alteração não permitida."},
      {"old version", updateDelta(old2024, 0, {{"VRORCAMENTOJAN", 1}}), 1,
       "Versão 1 não é a versão mais recente de 2024."},
      {"no right", foreign, 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {"not a month", rename, 1, "Somente os valores mensais podem ser alterados (produto 000001)."},
  };
  for (const auto& k : cases) {
    json v = save(k.delta);
    EXPECT_EQ(v[0], k.status) << k.what << " " << v.dump();
    EXPECT_EQ(v[1], k.message) << k.what;
  }
  EXPECT_EQ(monthsOf("0001"), render(p, {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOFEV", "VRORCAMENTODEZ"}));

  json v = c->value("SetProdDesp", {" ", updateDelta(p, 0, {}), "X"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Modo de gravação desconhecido: \"X\".");
  EXPECT_EQ(c->error("SetProdDesp", {" ", load("2026", "1", "0001", "001")[2][0], "N"})["code"], -32602)
      << "a plain packet is no change set";
}

// --- SetProdDesp "S" -------------------------------------------------------

TEST_P(MethodsTest, GravarStoresTheCompleteListAndTheItemTotals) {
  json v = load("2026", "1", "0001", "001");
  json all = v[2][0];
  auto& r = all["packet"]["rows"];
  for (std::size_t i = 0; i < r.size(); ++i) r[i][9] = 10.0 * static_cast<double>(i + 1);  // JAN
  json totals = v[2][1];
  totals["packet"]["rows"][0][0] = 550.0;
  json reply = c->value("SetProdDesp", {{{"ref", totals}}, {{"ref", all}}, "S"});
  ASSERT_EQ(reply, json::array({0, "", nullptr}));
  json after = load("2026", "1", "0001", "001");
  EXPECT_EQ(render(after[2][0], {"VRORCAMENTOJAN"}, ','), "10,20,30,40,50,60,70,80,90,100");
  EXPECT_EQ(cell(after[2][1], 0, "VRTOTALJAN"), 550.0);
  auto stored = db->sql(
      "SELECT VRTOTALJAN FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' "
      "AND CDDESPPREV = '001'");
  EXPECT_EQ(stored.rows[0][0].toFloat(), 550.0);

  // A closed item refuses; rows of two items in one list are refused.
  json closed = load("2025", "2", "0002", "001")[2][0];
  v = c->value("SetProdDesp", {" ", closed, "S"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Item de orçamento encerrado: alteração não permitida.");
  json mixed = all;
  mixed["packet"]["rows"][1][4] = "0002";
  v = c->value("SetProdDesp", {" ", mixed, "S"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Os produtos enviados pertencem a mais de um item de orçamento.");
}

// --- setReplica ------------------------------------------------------------

TEST_P(MethodsTest, ReplicateCopiesTheOriginToTheListedBranches) {
  const std::string origin = monthsOf("0001");
  const std::string untouched = monthsOf("0002");
  ASSERT_NE(monthsOf("0003"), origin);
  json r = replica("0001", "0003", "REPLICAR");
  ASSERT_EQ(r["result"]["value"], "REP_OK") << r.dump();
  EXPECT_EQ(monthsOf("0003"), origin);
  EXPECT_EQ(monthsOf("0002"), untouched);
  EXPECT_EQ(monthsOf("0001"), origin);
}

TEST_P(MethodsTest, ReplicateToAllCreatesMissingItemsAndLeavesOtherOperatorsBranches) {
  db->sql("DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  db->sql("DELETE FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  const std::string origin = monthsOf("0001", "002");
  auto foreignRows = [&] {
    std::string out;
    for (const auto& r : db->sql("SELECT CDPRODUTO, VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' "
                                 "AND CDFILIAL = '0004' AND CDDESPPREV = '002' ORDER BY CDPRODUTO")
                             .rows)
      out += r[0].toString() + " " + r[1].toString() + "|";
    return out;
  };
  const std::string foreign = foreignRows();
  ASSERT_FALSE(foreign.empty());
  json r = replica("0001", "T", "REPLICAR", "2026", "1", "002");
  ASSERT_EQ(r["result"]["value"], "REP_OK") << r.dump();
  EXPECT_EQ(monthsOf("0002", "002"), origin);
  EXPECT_EQ(monthsOf("0003", "002"), origin) << "an item without rows gets them";
  EXPECT_EQ(foreignRows(), foreign) << "0004 is outside the operator's rights";
  json branch = load("2026", "1", "0002", "002")[2][2];
  EXPECT_EQ(render(branch, {"CDFILIAL", "IDITEMORCAMENTO"}), "0002 D") << "the new item is open";
}

TEST_P(MethodsTest, ReplicaOutcomes) {
  EXPECT_EQ(replica("0002", "T", "REPLICAR", "2026", "1", "003")["result"]["value"], "ORIGEM_VAZIA");
  EXPECT_EQ(replica("0099", "T", "REPLICAR")["result"]["value"], "ORIGEM_VAZIA");
  const std::string origin = monthsOf("0001");
  // The origin in its own list is skipped: copying it onto itself would delete it.
  EXPECT_EQ(replica("1", "0001,0003", "REPLICAR")["result"]["value"], "REP_OK");
  EXPECT_EQ(monthsOf("0001"), origin);
  EXPECT_EQ(monthsOf("0003"), origin);
  EXPECT_EQ(replica("0001", "0003,0002", "DELETAR")["result"]["value"], "DEL_OK");
  EXPECT_EQ(monthsOf("0003"), "");
  EXPECT_EQ(monthsOf("0002"), "");
  EXPECT_EQ(monthsOf("0001"), origin);
}

TEST_P(MethodsTest, ReplicaRefusalsChangeNothing) {
  const std::string before = monthsOf("0003");
  struct Case {
    std::string origin, list, action, year, version;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0001", "0003,0099", "REPLICAR", "2026", "1", -32010, "Filial 0099 não cadastrada."},
      {"0001", "0003,0005", "REPLICAR", "2026", "1", -32003,
       "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {"0001", "0003,0099", "DELETAR", "2026", "1", -32010, "Filial 0099 não cadastrada."},
      {"0001", "T", "COPIAR", "2026", "1", -32602, "Ação desconhecida: \"COPIAR\"."},
      {"0001", "", "REPLICAR", "2026", "1", -32010, "Lista de filiais de destino vazia."},
      {"0001", "T", "REPLICAR", "2025", "2", -32010,
       "Item de orçamento encerrado na filial 0002: réplica não permitida."},
      {"0001", "T", "DELETAR", "2025", "1", -32010,
       "Item de orçamento encerrado nas filiais 0002, 0003: exclusão não permitida."},
  };
  for (const auto& k : cases) {
    json r = replica(k.origin, k.list, k.action, k.year, k.version);
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], k.code) << k.list << " " << k.action;
    EXPECT_EQ(r["error"]["message"], k.message);
  }
  EXPECT_EQ(monthsOf("0003"), before);
  EXPECT_EQ(rows(products("0003", "001", "2025", "2")).size(), 10u);
}

// --- protocol-level errors of calls ---------------------------------------

TEST_P(MethodsTest, WrongArgumentsAreInvalidParams) {
  struct Case {
    const char* method;
    json params;
    int code;
  };
  const std::vector<Case> cases = {
      {"GetMaiorVersao", json::array(), -32602},
      {"GetMaiorVersao", {"2026", "extra"}, -32602},
      {"GetProdDesp", {"2026", "1", "0001", "", "", "001"}, -32602},
      {"getPesqFilial", {json::array({"T"}), "T"}, -32602},
      {"GetVersao", {"2026", "um", "T"}, -32602},
      {"GetMaiorVersao", {{{"packet", "no"}}}, -32602},
      {"GetMaiorVersao", {{{"datetime", "2026-02-30T00:00:00"}}}, -32602},
      {"SetProdDesp", {" ", "not a packet", "N"}, -32602},
      {"GetMaiorVersao", {"2026"}, 0},
      {"NoSuchMethod", json::array(), -32601},
  };
  for (const auto& k : cases) {
    json r = c->request(k.method, k.params);
    if (k.code == 0) {
      EXPECT_TRUE(r.contains("result")) << r.dump();
    } else {
      ASSERT_TRUE(r.contains("error")) << k.method << k.params.dump() << r.dump();
      EXPECT_EQ(r["error"]["code"], k.code) << k.method << k.params.dump();
    }
  }
  json r = c->request("GetMaiorVersao", {{"year", "2026"}});
  EXPECT_EQ(r["error"]["code"], -32602) << "named params are not positional";
}

INSTANTIATE_TEST_SUITE_P(Engines, MethodsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
