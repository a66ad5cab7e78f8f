/*
 * Drives a real host process through JSON commands and reads the database directly, so that a test
 * can compare what the user was told with what was stored. The constructor opens the screen and
 * records the grid's product order; typing then goes by row position. Stored values are keyed by
 * product instead, so products() is what joins a typed row to its database value.
 */
#include "EmbeddedScreen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace servertest {

using nlohmann::json;

std::string writePasswordFile(const std::string& dir) {
  const std::string path = dir + "/password";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // its mode changes and its path is returned.
  std::ofstream(path) << kPassword << "\n";
  ::chmod(path.c_str(), 0600);
  return path;
}

std::vector<std::unique_ptr<ServerProcess>> startServers(TestDatabase& db, int count) {
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<ServerProcess>(db.dir(), std::vector<std::string>{"--db", db.url(), "--listen",
                                                                                         "127.0.0.1:0", "--quiet"}));
    // An EXPECT, since ASSERT cannot be used in a function that returns a value; the entry stays
    // in the list, and a caller that needs the port checks it again.
    EXPECT_GT(servers.back()->port(), 0) << servers.back()->log();
  }
  return servers;
}

EmbeddedScreen::EmbeddedScreen(int serverPort, const std::string& passwordFile,
                               const std::vector<std::string>& extraEnv)
    : host_({"--ui", "driver", "--package", BRV_PACKAGE_PATH, "--server-host", "127.0.0.1", "--server-port",
             std::to_string(serverPort), "--operator", kOperator, "--password-file", passwordFile},
            std::chrono::seconds(240), extraEnv) {
  host_.Send({{"cmd", "call"},
              {"entry", "criaProdDesp"},
              {"args", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"}},
              {"id", 1}});
  const json state = host_.Ask({{"cmd", "state"}, {"id", 2}});
  EXPECT_EQ(state.value("ok", false), true) << state.dump();
  const json& ds = state["state"]["forms"][0]["datasets"]["cdsProdDesp"];
  const json& fields = ds["fields"];
  // Rows are arrays in the order of `fields`, so the column is found by name once and then used as
  // an index.
  const auto product = std::find(fields.begin(), fields.end(), "CDPRODUTO") - fields.begin();
  for (const auto& r : ds["rows"]) products_.push_back(r[product].get<std::string>());
}

std::vector<std::string> EmbeddedScreen::typeRows(int rows, const std::function<double(int)>& value,
                                                  const std::string& field) {
  // Taken before the first keystroke, so that messages from earlier calls are left out.
  const std::size_t from = host_.Lines().size();
  for (int i = 0; i < rows; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value(i));
    std::string typed = text;
    // The cell is typed with a decimal comma: 1011.5 is printed as 1011.50 and becomes 1011,50. A
    // test that compares exactly needs values that fit two decimals.
    std::replace(typed.begin(), typed.end(), '.', ',');
    host_.Ask(
        {{"cmd", "cell"}, {"grid", "dbgPadrao"}, {"row", i}, {"field", field}, {"text", typed}, {"id", 100 + 2 * i}});
    // After the last row the cursor goes back to row 0, so that the last row is left as well. Row
    // 0 uses ids 100 and 101, row 1 uses 102 and 103, so none repeats within a call.
    const json moved =
        host_.Ask({{"cmd", "row"}, {"grid", "dbgPadrao"}, {"row", i + 1 < rows ? i + 1 : 0}, {"id", 101 + 2 * i}});
    EXPECT_EQ(moved.value("ok", false), true) << moved.dump();
  }
  return messagesSince(from);
}

std::vector<std::string> EmbeddedScreen::messagesSince(std::size_t from) const {
  std::vector<std::string> shown;
  for (std::size_t k = from; k < host_.Lines().size(); ++k)
    if (host_.Lines()[k].value("event", "") == "message") shown.push_back(host_.Lines()[k].value("text", ""));
  return shown;
}

std::map<std::string, double> storedMonths(TestDatabase& db, const std::string& field) {
  std::map<std::string, double> out;
  // A column name cannot be a bound parameter, so `field` is joined into the text and must name a
  // column of the table.
  for (const auto& r : db.sql("SELECT CDPRODUTO, " + field +
                              " FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND "
                              "CDFILIAL = '0001' AND CDDESPPREV = '001'")
                           .rows)
    out[r[0].toString()] = r[1].toFloat();
  return out;
}

}  // namespace servertest
