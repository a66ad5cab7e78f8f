// The stored totals of budget items against their rows, through a real
// brv-server process on each engine: every kind of write leaves each month's
// total the exact sum of its rows in cents, also for values that binary
// floating point cannot hold exactly and that a running sum of doubles
// would drift on; a database whose totals an older server left wrong is
// put right when the server migrates it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "ServerTestSupport.h"
#include "server/Schema.h"

namespace servertest {
namespace {

class TotalsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
  }

  void startServer() {
    server = std::make_unique<ServerProcess>(db->dir(),
                                             std::vector<std::string>{"--db", db->url(), "--listen", "127.0.0.1:0"});
    const int port = server->port();
    ASSERT_GT(port, 0) << server->log();
    client = std::make_unique<LineClient>(port);
    ASSERT_TRUE(client->login());
  }

  json products(const std::string& branch, const std::string& op = "GET") {
    json v = client->value("GetProdDesp", prodDespArgs("2026", "1", branch, "001", op));
    EXPECT_EQ(v[0], 0) << v.dump();
    return v[2][0];
  }
  json save(const json& delta) { return client->value("SetProdDesp", json::array({" ", {{"ref", delta}}, "N"})); }
  json gravar(const json& list) { return client->value("SetProdDesp", json::array({" ", {{"ref", list}}, "S"})); }
  json replica(const std::string& list, const std::string& action) {
    return client->call("setReplica",
                        json::array(
                            {"0001", {{"ref", list}}, {{"ref", action}}, "2026", "1", {{"ref", "001"}}, kOperator}));
  }
  // The stored total of a month of the branch's item of expense 001.
  double total(const std::string& branch, const std::string& month) {
    return db
        ->sql("SELECT VRTOTAL" + month +
                  " FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = ? AND "
                  "CDDESPPREV = '001'",
              {branch})
        .rows.at(0)[0]
        .toFloat();
  }

  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<LineClient> client;
};

// Whole cents of a value with at most two decimals.
std::int64_t cents(double v) { return std::llround(v * 100); }

TEST_P(TotalsTest, EveryWriteKeepsTheTotalsTheExactSumsOfTheRows) {
  startServer();
  // What the item's JAN and FEV rows hold, in cents, row by row.
  std::map<int, std::int64_t> jan, feb;
  {
    const json p = products("0001");
    for (std::size_t r = 0; r < rows(p).size(); ++r) {
      jan[static_cast<int>(r)] = cents(cell(p, r, "VRORCAMENTOJAN").get<double>());
      feb[static_cast<int>(r)] = cents(cell(p, r, "VRORCAMENTOFEV").get<double>());
    }
  }
  auto sum = [](const std::map<int, std::int64_t>& m) {
    std::int64_t s = 0;
    for (const auto& [row, v] : m) s += v;
    return static_cast<double>(s) / 100;
  };
  // An automatic save of one row's JAN and FEV.
  auto automatic = [&](int row, double janValue, double febValue) {
    return [this, row, janValue, febValue, &jan, &feb] {
      ASSERT_EQ(save(updateDelta(products("0001"), static_cast<std::size_t>(row),
                                 {{"VRORCAMENTOJAN", janValue}, {"VRORCAMENTOFEV", febValue}}))[0],
                0);
      jan[row] = cents(janValue);
      feb[row] = cents(febValue);
    };
  };
  struct Step {
    const char* what;
    std::function<void()> write;
  };
  // Decimal values whose doubles are inexact: a total kept as a running
  // double would come out as 0.30000000000000004 and the like.
  const std::vector<Step> steps = {
      {"0,10", automatic(0, 0.1, 0.7)},
      {"0,20", automatic(1, 0.2, 0.1)},
      {"0,10 to 0,30", automatic(0, 0.3, 0.2)},
      {"0,70 and back", automatic(2, 0.7, 0.29)},
      {"upper bound", automatic(3, 999999999, 999999998.99)},
      {"large with cents", automatic(4, 123456789.12, 0.07)},
      {"upper bound to cents", automatic(3, 0.01, 0.03)},
      {"down to 0", automatic(1, 0, 0)},
      {"a change set of two rows",
       [&] {
         json p = products("0001");
         json d = updateDelta(p, 5, {{"VRORCAMENTOJAN", 0.1}});
         d["packet"]["rows"].push_back(updateDelta(p, 6, {{"VRORCAMENTOJAN", 0.2}})["packet"]["rows"][0]);
         ASSERT_EQ(save(d)[0], 0);
         jan[5] = 10;
         jan[6] = 20;
       }},
      {"Gravar",
       [&] {
         json p = products("0001");
         const int janField = [&] {
           const auto& f = p["packet"]["fields"];
           for (std::size_t i = 0; i < f.size(); ++i)
             if (f[i]["name"] == "VRORCAMENTOJAN") return static_cast<int>(i);
           return -1;
         }();
         ASSERT_GE(janField, 0);
         const double values[] = {0.3, 0.6, 999999998.5, 0.15};
         for (int r = 0; r < 4; ++r) {
           p["packet"]["rows"][r][janField] = values[r];
           jan[r] = cents(values[r]);
         }
         ASSERT_EQ(gravar(p)[0], 0);
       }},
      {"deletion",
       [&] {
         ASSERT_EQ(save(deleteDelta(products("0001"), 2))[0], 0);
         // The rows after it move up one place.
         std::map<int, std::int64_t> j, f;
         for (const auto& [r, v] : jan)
           if (r != 2) j[r < 2 ? r : r - 1] = v;
         for (const auto& [r, v] : feb)
           if (r != 2) f[r < 2 ? r : r - 1] = v;
         jan.swap(j);
         feb.swap(f);
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.write();
    EXPECT_EQ(total("0001", "JAN"), sum(jan));
    EXPECT_EQ(total("0001", "FEV"), sum(feb));
    EXPECT_EQ(totalsDrift(*db), "");
  }

  // Copies take the origin's totals; a deletion and a redefinition leave 0.
  const double origin = total("0001", "JAN");
  ASSERT_EQ(replica("0002,0003", "REPLICAR")["result"]["value"], "REP_OK");
  EXPECT_EQ(total("0002", "JAN"), origin);
  EXPECT_EQ(total("0003", "FEV"), total("0001", "FEV"));
  EXPECT_EQ(totalsDrift(*db), "");
  ASSERT_EQ(replica("0002", "DELETAR")["result"]["value"], "DEL_OK");
  EXPECT_EQ(total("0002", "JAN"), 0.0);
  products("0003", "REDEFINE");
  EXPECT_EQ(total("0003", "JAN"), 0.0);
  EXPECT_EQ(totalsDrift(*db), "");
}

TEST_P(TotalsTest, TotalsThatAnOlderServerLeftWrongArePutRightOnceByTheMigration) {
  // Rows with values a sum of doubles gets wrong, totals off, and the schema
  // as an older server left it.
  db->sql("UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = 0.1, VRORCAMENTOMAR = 0.7 WHERE CDFILIAL = '0001'");
  db->sql("UPDATE ITEMORCAMENTO SET VRTOTALJAN = VRTOTALJAN + 12345, VRTOTALDEZ = 7");
  db->sql("DROP TABLE REALIZADO");
  db->sql("UPDATE SCHEMAVERSAO SET NRVERSAO = 3");
  ASSERT_NE(totalsDrift(*db), "");
  startServer();
  EXPECT_EQ(totalsDrift(*db), "");
  // Ten rows of 0,10 and of 0,70.
  EXPECT_EQ(total("0001", "JAN"), 1.0);
  EXPECT_EQ(total("0001", "MAR"), 7.0);
  EXPECT_EQ(db->sql("SELECT NRVERSAO FROM SCHEMAVERSAO").rows.at(0)[0].toInt(), server::schema::kCurrentVersion);
  // The older file also gains the table of actuals.
  EXPECT_NO_THROW(db->sql("SELECT CDPRODUTO, VRREALDEZ FROM REALIZADO"));
}

INSTANTIATE_TEST_SUITE_P(Engines, TotalsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
