// The real brv-host (driver front end) on the real brv-server: what the
// screen tells after a save and how it keeps the planner's place, keys and
// choices. On SQLite and, when BRV_TEST_PG_URL is set, on PostgreSQL.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "EmbeddedScreen.h"

namespace servertest {
namespace {

using nlohmann::json;

// Works one screen through a host process against a seeded database and checks what the operator
// sees after a save, a refresh, a search and a restart. SetUp makes the database first, because
// the password file and the server both depend on it. A test then opens a screen, sends JSON
// commands and reads the outcome back through form() or from the stored values. Commands that
// block on a dialog go through open(), the others through ask(), and both draw ids from one
// counter. close() ends a session and checks the host's exit code.
class ScreenFeedbackTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing touches the
    // database and server pointers, which stay null.
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
    passwordFile = writePasswordFile(db->dir());
    server = std::move(startServers(*db, 1).front());
    ASSERT_GT(server->port(), 0) << server->log();
  }

  // The screen with the operator's settings in this test's folder.
  std::unique_ptr<EmbeddedScreen> openScreen() {
    return std::make_unique<EmbeddedScreen>(server->port(), passwordFile,
                                            std::vector<std::string>{"XDG_CONFIG_HOME=" + db->dir() + "/config"});
  }

  json ask(EmbeddedScreen& s, json command) {
    command["id"] = ++id;
    return s.host().Ask(command);
  }
  // A command that opens a dialog replies once the dialog closed: sent
  // without waiting for its reply, up to the event that the dialog opened.
  void open(EmbeddedScreen& s, json command, const std::string& event, const json& match = json::object()) {
    command["id"] = ++id;
    s.host().Send(command);
    s.host().Until([&](const json& l) {
      if (l.value("event", "") != event) return false;
      // Every key in `match` must be present with an equal value; a missing key counts as no
      // match. An empty `match` accepts the first event of that name.
      for (const auto& [k, v] : match.items())
        if (!l.contains(k) || l[k] != v) return false;
      return true;
    });
  }
  json form(EmbeddedScreen& s) {
    const json reply = ask(s, {{"cmd", "state"}});
    for (const json& f : reply["state"]["forms"])
      if (f["name"] == "frmProdDesp") return f;
    // Records the failure without ending the test; the caller gets an empty object, in which
    // look-ups yield null.
    ADD_FAILURE() << reply.dump();
    return json::object();
  }
  static json key(const std::string& control, const std::string& k) {
    return {{"cmd", "key"}, {"control", control}, {"key", k}};
  }
  static json cell(int row, const std::string& field, const std::string& text) {
    return {{"cmd", "cell"}, {"grid", "dbgPadrao"}, {"row", row}, {"field", field}, {"text", text}};
  }
  static json row(int r) { return {{"cmd", "row"}, {"grid", "dbgPadrao"}, {"row", r}}; }
  static std::string codes(const json& ds) {
    const json& fields = ds["fields"];
    const auto at = static_cast<std::size_t>(std::find(fields.begin(), fields.end(), "CDARVPROD") - fields.begin());
    std::string out;
    for (const json& r : ds["display"]) out += (out.empty() ? "" : " ") + r[at].get<std::string>();
    return out;
  }
  void close(EmbeddedScreen& s) {
    ask(s, {{"cmd", "close"}, {"form", "frmProdDesp"}});
    EXPECT_EQ(s.host().ExitCode(), 0);
  }

  // Declared before the server on purpose: members are destroyed in reverse order, so the server
  // object goes while its database still exists.
  std::unique_ptr<TestDatabase> db;
  std::string passwordFile;
  std::unique_ptr<ServerProcess> server;
  int id = 10;
};

TEST_P(ScreenFeedbackTest, ASaveIsToldAndTheTextGoesAwayByItself) {
  auto screen = openScreen();
  EXPECT_TRUE(screen->typeRows(2, [](int) { return 12.5; }).empty());
  EXPECT_EQ(storedMonths(*db).at(screen->products()[1]), 12.5);
  json line = form(*screen)["controls"]["stbMensagem"];
  EXPECT_TRUE(
      std::regex_match(line["text"].get<std::string>(), std::regex("Valores gravados às [0-2][0-9]:[0-5][0-9]")))
      << line.dump();
  EXPECT_EQ(line["visible"], true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls ten times a second at most, and stops when the text is gone or after 30 seconds, so no
  // exact display time is assumed and a text that stays fails below instead of hanging.
  while (line["visible"] == true && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    line = form(*screen)["controls"]["stbMensagem"];
  }
  EXPECT_EQ(line["visible"], false) << line.dump();
  EXPECT_EQ(line["text"], "");
  close(*screen);
}

TEST_P(ScreenFeedbackTest, AtualizarGradeKeepsTheSortAndTheCurrentProduct) {
  auto screen = openScreen();
  open(*screen, {{"cmd", "click"}, {"control", "sbtOrdenar"}}, "picklist");
  ask(*screen, {{"cmd", "pick"}, {"row", 3}});  // "Nome", descending
  ask(*screen, row(4));
  const json before = form(*screen)["datasets"]["cdsProdDesp"];
  open(*screen, {{"cmd", "click"}, {"control", "sbtAtualizaGrade"}}, "dialog");
  ask(*screen, {{"cmd", "answer"}, {"button", "Yes"}});
  const json after = form(*screen)["datasets"]["cdsProdDesp"];
  EXPECT_EQ(codes(after), codes(before));
  // The literal 4 matters: if the row command had no effect, before and after could agree on row 0
  // and the next check would still pass.
  EXPECT_EQ(after["recNo"], 4);
  EXPECT_EQ(after["recNo"], before["recNo"]);
  // codes() puts a space between products, so a single product gives none, and the comparison
  // above would then hold under any sort.
  EXPECT_NE(codes(before).find(' '), std::string::npos) << "rows to sort";
  close(*screen);
}

TEST_P(ScreenFeedbackTest, TheSearchKeysAndEnterMovingDownRememberedAcrossARestart) {
  auto screen = openScreen();
  // Every product code holds a ".": each search moves one row on.
  open(*screen, key("dbgPadrao", "Ctrl+F"), "modal", {{"form", "frmProcurar"}, {"shown", true}});
  ask(*screen, {{"cmd", "type"}, {"control", "edtProcurar"}, {"text", "."}});
  ask(*screen, {{"cmd", "click"}, {"control", "btnProximo"}});
  EXPECT_EQ(form(*screen)["grids"]["dbgPadrao"]["row"], 1);
  ask(*screen, key("edtProcurar", "Escape"));
  // The search window is closed by now, so F3 has to reuse the "." typed there; it goes on from
  // row 1 to row 2.
  ask(*screen, key("dbgPadrao", "F3"));
  EXPECT_EQ(form(*screen)["grids"]["dbgPadrao"]["row"], 2);

  ask(*screen, {{"cmd", "popup"}, {"control", "dbgPadrao"}, {"item", "Enter move para baixo"}});
  ask(*screen, cell(2, "VRORCAMENTOJAN", "3"));
  ask(*screen, key("dbgPadrao", "Enter"));
  EXPECT_EQ(form(*screen)["grids"]["dbgPadrao"]["row"], 3);
  // No save was asked for: leaving the row with Enter is what stored the 3.
  EXPECT_EQ(storedMonths(*db).at(screen->products()[2]), 3);
  close(*screen);

  auto again = openScreen();
  // A new host process on the same settings folder. The option is not switched on again here, so a
  // move from row 0 to row 1 can come only from what was remembered.
  ask(*again, cell(0, "VRORCAMENTOFEV", "4"));
  ask(*again, key("dbgPadrao", "Enter"));
  const json g = form(*again)["grids"]["dbgPadrao"];
  EXPECT_EQ(g["row"], 1) << "still on in the next session";
  EXPECT_EQ(g["field"], "VRORCAMENTOFEV");
  close(*again);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScreenFeedbackTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
