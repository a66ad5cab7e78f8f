// GetReferencia through the whole protocol (in-process sessions), on SQLite
// and, when BRV_TEST_PG_URL is set, on PostgreSQL: a budget item's or a
// year's actuals, row for row as stored, read and never written.
//
// Data of smallSpec() (see MethodsTest): the demo operator 0042 has branches
// 0001..0003 of 0001..0006; expense 001 holds products 000001, 000004, ...;
// 2025 version 1 is closed ("E"), 2025 version 2 approved ("A") on even
// branches; actuals of 2025 lack every seventh product.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "server/Schema.h"

namespace servertest {
namespace {

using server::schema::kMonths;

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The reply's rows as "product JAN ... DEZ" lines, checking the packet's
// fields on the way.
std::string replyLines(const json& packet) {
  const auto& fields = packet.at("packet").at("fields");
  EXPECT_EQ(fields.size(), 13u) << fields.dump();
  EXPECT_EQ(fields[0]["name"], "CDPRODUTO");
  for (int m = 0; m < 12; ++m) EXPECT_EQ(fields[1 + m]["name"], std::string("VRREF") + kMonths[m]);
  std::string out;
  for (const auto& r : packet["packet"]["rows"]) {
    out += r[0].get<std::string>();
    for (int m = 0; m < 12; ++m) out += " " + number(r[1 + m].get<double>());
    out += "\n";
  }
  return out;
}

class ReferenceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
    harness = std::make_unique<Harness>(db->factory());
    c = harness->client();
  }

  // GetReferencia for the shown item 2026/1/branch/expense.
  json reference(const std::string& branch, const std::string& kind, const std::string& year,
                 const std::string& version, const std::string& expense = "001") {
    return c->value("GetReferencia", json::array({"2026", "1", branch, expense, kind, year, version}));
  }
  // The stored rows, as replyLines writes them: `where` on the table's key.
  std::string stored(const std::string& table, const std::string& prefix, const std::string& where,
                     const server::SqlParams& params) {
    std::string out;
    for (const auto& r : db->sql(
                               "SELECT CDPRODUTO, " +
                                   [&] {
                                     std::string s;
                                     for (int m = 0; m < 12; ++m) s += (m ? ", " : "") + prefix + kMonths[m];
                                     return s;
                                   }() +
                                   " FROM " + table + " WHERE " + where + " ORDER BY CDPRODUTO",
                               params)
                             .rows) {
      out += r[0].toString();
      for (int m = 0; m < 12; ++m) out += " " + number(r[1 + m].toFloat());
      out += "\n";
    }
    return out;
  }
  std::string budgetRows(const std::string& year, const std::string& version, const std::string& branch) {
    return stored("PRODITEMORCAOP", "VRORCAMENTO",
                  "NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDFILIAL = ? AND CDDESPPREV = '001'",
                  {year, static_cast<std::int64_t>(std::stoll(version)), branch});
  }
  // Everything a read could have changed: rows, totals, states, audit.
  std::string snapshot() {
    std::string out = budgetRows("2025", "1", "0001") + budgetRows("2025", "2", "0002") +
                      stored("REALIZADO", "VRREAL", "1 = 1", {});
    for (const auto& r :
         db->sql("SELECT NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, IDITEMORCAMENTO, VRTOTALJAN, VRTOTALDEZ "
                 "FROM ITEMORCAMENTO ORDER BY 1, 2, 3, 4")
             .rows)
      for (const auto& v : r) out += v.toString() + " ";
    return out + "audit " + db->sql("SELECT COUNT(*) FROM AUDITORIA").rows.at(0)[0].toString();
  }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<Client> c;
};

TEST_P(ReferenceTest, ABudgetReferenceIsItsItemsRowsAsStoredClosedOrNotAndIsOnlyRead) {
  // 2025/1 is closed ("E"), 2025/2 approved ("A") on the even branch 0002,
  // open on 0001; one product taken out of a reference item is on one side
  // only: the shown item still has it, the reference does not list it.
  db->sql(
      "DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2025' AND CDVERSORCAOP = 2 AND CDFILIAL = '0001' AND "
      "CDDESPPREV = '001' AND CDPRODUTO = '000004'");
  db->sql("UPDATE PRODITEMORCAOP SET VRORCAMENTOMAR = 1234.56 WHERE NRANOORCAOP = '2025' AND CDFILIAL = '0002'");
  const std::string before = snapshot();
  const struct {
    std::string year, version, branch;
  } cases[] = {{"2025", "1", "0001"}, {"2025", "2", "0001"}, {"2025", "2", "0002"}, {"2026", "1", "0003"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.year + "/" + k.version + "/" + k.branch);
    const json v = reference(k.branch, "O", k.year, k.version);
    ASSERT_EQ(v[0], 0) << v.dump();
    EXPECT_EQ(v[1], "");
    const std::string expected = budgetRows(k.year, k.version, k.branch);
    EXPECT_NE(expected, "");
    EXPECT_EQ(replyLines(v[2]), expected);
  }
  const std::string open = replyLines(reference("0001", "O", "2025", "2")[2]);
  EXPECT_EQ(open.find("000004 "), std::string::npos);
  EXPECT_NE(budgetRows("2026", "1", "0001").find("000004 "), std::string::npos);
  EXPECT_EQ(snapshot(), before);
}

TEST_P(ReferenceTest, AnActualsReferenceIsTheYearsActualsOfTheBranchAndExpense) {
  db->sql(
      "UPDATE REALIZADO SET VRREALJAN = 0.1, VRREALDEZ = 999999999 WHERE CDFILIAL = '0002' AND "
      "CDPRODUTO = '000010'");
  const std::string before = snapshot();
  for (const std::string branch : {"0001", "0002"}) {
    for (const std::string expense : {"001", "002"}) {
      SCOPED_TRACE(branch + "/" + expense);
      // The version is not read for actuals.
      const json v = reference(branch, "R", "2025", "", expense);
      ASSERT_EQ(v[0], 0) << v.dump();
      const std::string expected =
          stored("REALIZADO", "VRREAL", "NRANOORCAOP = '2025' AND CDFILIAL = ? AND CDDESPPREV = ?",
                 {branch, expense});
      EXPECT_NE(expected, "");
      EXPECT_EQ(replyLines(v[2]), expected);
    }
  }
  // Product 000007 of expense 001 has no actual: on the budget's side only.
  const std::string actuals = replyLines(reference("0001", "R", "2025", "0")[2]);
  EXPECT_EQ(actuals.find("000007 "), std::string::npos);
  EXPECT_NE(budgetRows("2026", "1", "0001").find("000007 "), std::string::npos);
  EXPECT_EQ(snapshot(), before);
}

TEST_P(ReferenceTest, AReferenceThatDoesNotExistIsAnEmptyPacket) {
  db->sql(
      "DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2025' AND CDVERSORCAOP = 2 AND CDFILIAL = '0003' AND "
      "CDDESPPREV = '002'");
  const struct {
    std::string branch, kind, year, version, expense;
  } cases[] = {
      {"0001", "O", "2024", "1", "001"},  // no such year
      {"0001", "O", "2025", "9", "001"},  // no such version
      {"0003", "O", "2025", "2", "002"},  // an item without rows
      {"0001", "R", "2026", "", "001"},   // no actuals of the year
      {"0001", "R", "2025", "", "999"},   // no actuals of the expense type
      {"", "O", "2025", "1", "001"},      // no branch chosen yet
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.branch + " " + k.kind + " " + k.year + "/" + k.version + " " + k.expense);
    const json v = reference(k.branch, k.kind, k.year, k.version, k.expense);
    ASSERT_EQ(v[0], 0) << v.dump();
    EXPECT_EQ(replyLines(v[2]), "");
  }
}

TEST_P(ReferenceTest, TheOperatorsBranchRightsApply) {
  const struct {
    std::string branch, kind;
    int status;
    std::string message;
  } cases[] = {
      {"0004", "O", 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0004."},
      {"4", "R", 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0004."},
      {"0099", "O", 1, "Filial 0099 não cadastrada."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.branch + " " + k.kind);
    const json v = reference(k.branch, k.kind, "2025", "2");
    EXPECT_EQ(v, json::array({k.status, k.message, nullptr}));
  }
}

TEST_P(ReferenceTest, BadArgumentsGetTheProtocolsArgumentErrors) {
  const json packet = {{"packet", {{"fields", json::array()}, {"rows", json::array()}}}};
  const struct {
    const char* what;
    json params;
    int code;  // an RpcError; 0: an envelope refusal of status 1
    std::string message;
  } cases[] = {
      {"too few", json::array({"2026", "1", "0001", "001", "O", "2025"}), -32602,
       "GetReferencia espera 7 argumentos, recebeu 6."},
      {"control character", json::array({"2026", "1", "0001", "0\n1", "O", "2025", "1"}), -32602,
       "Argumento 4 (despesa) contém caracteres de controle."},
      {"packet as a code", json::array({"2026", "1", "0001", "001", "O", packet, "1"}), -32602,
       "Argumento 6 (ano da referência) deve ser texto, recebeu Packet."},
      {"unknown kind", json::array({"2026", "1", "0001", "001", "X", "2025", "1"}), 0,
       "Tipo de referência desconhecido: \"X\"."},
      {"bad year", json::array({"26", "1", "0001", "001", "O", "2025", "1"}), 0,
       "Ano inválido: \"26\". Informe o ano com quatro dígitos."},
      {"bad reference year", json::array({"2026", "1", "0001", "001", "R", "25", ""}), 0,
       "Ano inválido: \"25\". Informe o ano com quatro dígitos."},
      {"bad reference version", json::array({"2026", "1", "0001", "001", "O", "2025", "v2"}), 0,
       "Versão inválida: \"v2\". Informe um número inteiro."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.code != 0) {
      const json e = c->error("GetReferencia", k.params);
      EXPECT_EQ(e["code"], k.code);
      EXPECT_EQ(e["message"], k.message);
    } else {
      EXPECT_EQ(c->value("GetReferencia", k.params), json::array({1, k.message, nullptr}));
    }
  }
}

// A reference of 100,000 products from a real brv-server on its smallest
// memory budget: every row of the budget item and of the actuals in one
// reply, adding up to the stored sums. The products are added to the small
// set by statements of the test's own (the demo's fill holds a lock that
// every other test's fill waits for).
TEST_P(ReferenceTest, AHundredThousandProductsComeInOneReply) {
  const std::string many = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) ";
  const std::string code = "'X' || CAST(i AS TEXT)";
  std::string months;
  for (int m = 0; m < 12; ++m)
    months += ", CAST((i * 7 + " + std::to_string(m) + ") % 1000 * 10 AS DOUBLE PRECISION)";
  db->sql("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) " + many + "SELECT " + code +
          ", 'Z' || CAST(i AS TEXT), 'Produto ' || CAST(i AS TEXT) FROM n");
  db->sql("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) " + many + "SELECT '001', " + code + " FROM n");
  db->sql(
      "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP, " +
      [] {
        std::string s;
        for (int m = 0; m < 12; ++m) s += (m ? ", VRORCAMENTO" : "VRORCAMENTO") + std::string(kMonths[m]);
        return s;
      }() +
      ") " + many + "SELECT '2025', 1, '0001', '001', " + code + ", 100 + i" + months + " FROM n");
  db->sql("INSERT INTO REALIZADO (NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, " +
          [] {
            std::string s;
            for (int m = 0; m < 12; ++m) s += (m ? ", VRREAL" : "VRREAL") + std::string(kMonths[m]);
            return s;
          }() +
          ") " + many + "SELECT '2025', '0001', '001', " + code + months + " FROM n WHERE i % 7 <> 0");
  TestDatabase& big = *db;
  ServerProcess server(big.dir(), {"--db", big.url(), "--listen", "127.0.0.1:0", "--quiet", "--memory-budget", "16"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.log();
  LineClient lc(port, 120);
  ASSERT_TRUE(lc.login());
  const struct {
    std::string kind, version, table, prefix, where;
  } cases[] = {
      {"O", "1", "PRODITEMORCAOP", "VRORCAMENTO",
       "NRANOORCAOP = '2025' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001'"},
      {"R", "", "REALIZADO", "VRREAL", "NRANOORCAOP = '2025' AND CDFILIAL = '0001' AND CDDESPPREV = '001'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kind);
    const json reply = lc.call("GetReferencia", json::array({"2026", "1", "0001", "001", k.kind, "2025", k.version}));
    ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 500) << server.log();
    const json& v = reply["result"]["value"];
    ASSERT_EQ(v[0], 0);
    const auto stored = big.sql("SELECT COUNT(*), SUM(" + k.prefix + "JAN), SUM(" + k.prefix +
                                "DEZ), MIN(CDPRODUTO), "
                                "MAX(CDPRODUTO) FROM " +
                                k.table + " WHERE " + k.where);
    const auto& rowsOf = v[2]["packet"]["rows"];
    ASSERT_EQ(rowsOf.size(), static_cast<std::size_t>(stored.rows[0][0].toInt()));
    EXPECT_GT(rowsOf.size(), std::size_t{80000});
    double jan = 0, dez = 0;
    for (const auto& r : rowsOf) {
      jan += r[1].get<double>();
      dez += r[12].get<double>();
    }
    EXPECT_EQ(jan, stored.rows[0][1].toFloat());
    EXPECT_EQ(dez, stored.rows[0][2].toFloat());
    EXPECT_EQ(rowsOf.front()[0], stored.rows[0][3].toString());
    EXPECT_EQ(rowsOf.back()[0], stored.rows[0][4].toString());
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ReferenceTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
