// brv-host with the driver front end and the test package, run as a child
// process and spoken to in JSON lines, as an automation script would.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/driver/HostProcess.h"
#include "tests/support/TempDir.h"

namespace drivertest {
namespace {

using nlohmann::json;

// Feeds JSON commands to a host running the test package and checks its snapshots, partial state
// answers, dialogs, nested forms, refusals and command-line errors. RunHost and RunHostRaw play a
// whole script and are examined afterwards; HostSession goes step by step where a command needs a
// value, such as a stamp, from an earlier reply. Replies are matched by id, not by position,
// because a command that opens a modal form or box is answered only after that has closed. Many
// checks therefore compare the positions of events and replies in the output.
const std::vector<std::string> kDriver{"--ui", "driver", "--package", TESTPKG_PATH};

// Takes `fields` by value and writes id and cmd into the copy last, so these two win over entries
// of the same name.
json Cmd(int id, const std::string& cmd, json fields = json::object()) {
  fields["id"] = id;
  fields["cmd"] = cmd;
  return fields;
}

// The first argument becomes the caption of frmTeste and the second the text of edtNome. The entry
// runs the form modally, so the reply to this id arrives only once the form has closed.
json Open(int id) { return Cmd(id, "call", {{"entry", "abrirTeste"}, {"args", json::array({"Título", "abc"})}}); }

// Returns a reference into `state`, so the caller has to keep that snapshot alive while using the
// result.
const json& FormOf(const json& state, const std::string& name) {
  for (const json& f : state.at("forms"))
    if (f.at("name") == name) return f;
  // Static, so that the returned reference outlives the call. A later at() on this empty object
  // throws, which ends the test after the failure recorded below.
  static const json none = json::object();
  ADD_FAILURE() << "no form " << name << " in " << state.dump();
  return none;
}

TEST(DriverHost, SnapshotShowsFormControlsDatasetAndGridAndTypingChangesIt) {
  // The ids run out of numeric order (12 before 3, 13 and 15 before 8); the commands are carried
  // out in the order listed, and the id serves only to find the reply.
  HostRun run =
      RunHost(kDriver, {
                           Open(1),
                           Cmd(2, "state"),
                           Cmd(12, "get", {{"var", "frmTeste"}}),
                           Cmd(3, "type", {{"control", "edtNome"}, {"text", "xy"}}),
                           Cmd(4, "cell", {{"grid", "dbgItens"}, {"row", 1}, {"field", "VALOR"}, {"text", "12,5"}}),
                           Cmd(5, "state"),
                           Cmd(6, "key", {{"control", "dbgItens"}, {"key", "Enter"}}),
                           Cmd(7, "state"),
                           Cmd(13, "focus", {{"control", "btnAbrir"}}),
                           Cmd(15, "state"),
                           Cmd(8, "close", {{"form", "frmTeste"}}),
                           Cmd(9, "get", {{"var", "boCriado"}}),
                           Cmd(10, "get", {{"var", "frmTeste"}}),
                           Cmd(11, "get", {{"var", "stTitulo"}}),
                       });
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_TRUE(run.badLines.empty()) << run.Dump();

  const json s = run.Reply(2).at("state");
  ASSERT_EQ(s.at("forms").size(), 1u) << s.dump();
  const json& f = FormOf(s, "frmTeste");
  EXPECT_EQ(f.at("class"), "TfrmTeste");
  EXPECT_EQ(f.at("caption"), "Título");
  EXPECT_EQ(f.at("width"), 400);
  EXPECT_EQ(f.at("height"), 300);
  EXPECT_EQ(f.at("borderStyle"), "single");
  EXPECT_EQ(f.at("active"), true);
  EXPECT_EQ(f.at("focus"), "edtNome");
  const json& edt = f.at("controls").at("edtNome");
  EXPECT_EQ(edt.at("kind"), "TEdit");
  EXPECT_EQ(edt.at("text"), "abc");
  EXPECT_EQ(edt.at("color"), "clInfoBk");
  EXPECT_EQ(edt.at("hint"), "Nome");
  EXPECT_EQ(edt.at("readOnly"), false);
  // The keys of a control depend on its kind: the edit reports a tab order but no caption, while
  // the button below has one.
  EXPECT_TRUE(edt.contains("tabOrder"));
  EXPECT_FALSE(edt.contains("caption"));
  const json& off = f.at("controls").at("btnDesligado");
  EXPECT_EQ(off.at("kind"), "TButton");
  EXPECT_EQ(off.at("caption"), "Desligado");
  EXPECT_EQ(off.at("enabled"), false);
  EXPECT_EQ(off.at("visible"), true);
  EXPECT_EQ(f.at("controls").at("panDados").at("kind"), "TPanel");

  const json& ds = f.at("datasets").at("cdsItens");
  EXPECT_EQ(ds.at("active"), true);
  EXPECT_EQ(ds.at("state"), "browse");
  EXPECT_EQ(ds.at("recNo"), 0);
  EXPECT_EQ(ds.at("changeCount"), 0);
  EXPECT_EQ(ds.at("fields"), json({"CODIGO", "VALOR"}));
  // Compared as text because json equality takes 7 and 7.0 for the same number; the dump also
  // shows that VALOR stays a floating-point value.
  EXPECT_EQ(ds.at("rows").dump(), R"([["0001",1234.5],["0002",7.0]])");
  // `display` holds the formatted texts of the same rows: 1234.5 is shown as "1.234,50" and 7.0 as
  // "7,00".
  EXPECT_EQ(ds.at("display"), json::parse(R"([["0001","1.234,50"],["0002","7,00"]])"));
  const json& grid = f.at("grids").at("dbgItens");
  EXPECT_EQ(grid.at("dataset"), "cdsItens");
  EXPECT_EQ(grid.at("editing"), true);
  EXPECT_EQ(grid.at("columns"),
            json::parse(R"([{"field":"CODIGO","title":"Código","width":60,"readOnly":true,"alignment":"default",
                             "titleAlignment":"left"},
                            {"field":"VALOR","title":"Valor","width":90,"readOnly":false,"alignment":"right",
                             "titleAlignment":"center"}])"));

  EXPECT_EQ(run.Reply(3).at("ok"), true);
  EXPECT_EQ(run.Reply(4).at("ok"), true);
  const json& typed = FormOf(run.Reply(5).at("state"), "frmTeste");
  // The focused edit had its whole text selected: typing replaced it.
  EXPECT_EQ(typed.at("controls").at("edtNome").at("text"), "xy");
  // The cell command moved the focus to the grid and left its text in the open editor: the dataset
  // is in edit state at row 1, and nothing is posted until the Enter of id 6.
  EXPECT_EQ(typed.at("focus"), "dbgItens");
  EXPECT_EQ(typed.at("datasets").at("cdsItens").at("state"), "edit");
  EXPECT_EQ(typed.at("datasets").at("cdsItens").at("recNo"), 1);
  EXPECT_EQ(typed.at("grids").at("dbgItens").at("editor"), "12,5");
  const json& posted = FormOf(run.Reply(7).at("state"), "frmTeste").at("datasets").at("cdsItens");
  EXPECT_EQ(posted.at("state"), "browse");
  // The post turned the typed "12,5" into one pending change, displayed as "12,50".
  EXPECT_EQ(posted.at("changeCount"), 1);
  EXPECT_EQ(posted.at("display").at(1), json::parse(R"(["0002","12,50"])"));

  // The entry's reply comes once the screen closed, after its modal event.
  const int closed = run.EventIndex("modal", {{"form", "frmTeste"}, {"shown", false}});
  // Checked first because a missing event gives a negative index, which would pass the "less than"
  // check against reply 1 below.
  ASSERT_GE(closed, 0) << run.Dump();
  EXPECT_LT(run.ReplyIndex(8), run.ReplyIndex(1));
  EXPECT_LT(closed, run.ReplyIndex(1));
  EXPECT_EQ(run.Reply(1).at("ok"), true);
  // The form is announced before the first state is answered, so a script can rely on the snapshot
  // containing it.
  EXPECT_LT(run.EventIndex("modal", {{"form", "frmTeste"}, {"shown", true}}), run.ReplyIndex(2));
  EXPECT_EQ(run.Reply(9).at("value"), false);
  EXPECT_EQ(run.Reply(12).at("value"), "frmTeste");
  EXPECT_EQ(run.Reply(13).at("ok"), true);
  EXPECT_EQ(FormOf(run.Reply(15).at("state"), "frmTeste").at("focus"), "btnAbrir");
  // The variable named the form while it was open (id 12) and is null once the form has closed,
  // whereas stTitulo keeps the title it was given.
  EXPECT_EQ(run.Reply(10).at("value"), nullptr);
  EXPECT_EQ(run.Reply(11).at("value"), "Título");
}

// The dataset `name` of the form in a state answer.
const json& DataSetOf(const json& reply, const std::string& name) {
  return FormOf(reply.at("state"), "frmTeste").at("datasets").at(name);
}

TEST(DriverHost, StateSinceAStampAnswersTheRowsAKeyChangedAndNothingElse) {
  HostSession host(kDriver);
  // Sent without waiting: the reply to this entry comes only when frmTeste closes, so Ask would
  // block here.
  host.Send(Open(1));
  // Without the new fields the answer is the whole snapshot, as always.
  const json plain = host.Ask(Cmd(2, "state"));
  EXPECT_FALSE(plain.contains("stamp"));
  EXPECT_EQ(DataSetOf(plain, "cdsNumeros").at("rows").size(), 50u);
  EXPECT_FALSE(DataSetOf(plain, "cdsNumeros").contains("rowCount"));

  const json first = host.Ask(Cmd(3, "state", {{"since", 0}}));
  // Asking with `since` brings a stamp, to be handed back in the next request. With 0 there is no
  // earlier answer to build on, so the form comes whole, now with a rowCount for its datasets.
  ASSERT_TRUE(first.at("stamp").is_number_integer()) << first.dump();
  const json& whole = FormOf(first.at("state"), "frmTeste");
  EXPECT_FALSE(whole.contains("partial"));
  EXPECT_EQ(whole.at("controls"), FormOf(plain.at("state"), "frmTeste").at("controls"));
  EXPECT_EQ(whole.at("datasets").at("cdsItens").at("rowCount"), 2);
  EXPECT_EQ(whole.at("datasets").at("cdsItens").at("display"),
            json::parse(R"([["0001","1.234,50"],["0002","7,00"]])"));

  // Nothing happened: a partial form with nothing in it.
  const json same = host.Ask(Cmd(4, "state", {{"since", first.at("stamp")}}));
  const json& idle = FormOf(same.at("state"), "frmTeste");
  // `partial` tells the reader to merge this into what it already holds: an absent control,
  // dataset or grid means unchanged, not removed.
  EXPECT_EQ(idle.at("partial"), true);
  EXPECT_EQ(idle.at("caption"), "Título");
  EXPECT_EQ(idle.at("controls"), json::object());
  EXPECT_EQ(idle.at("datasets"), json::object());
  EXPECT_EQ(idle.at("grids"), json::object());

  // A value typed into the second row and posted: that row, the grid and
  // the controls whose looks changed; not the first row, not the other dataset.
  host.Ask(Cmd(5, "cell", {{"grid", "dbgItens"}, {"row", 1}, {"field", "VALOR"}, {"text", "12,5"}}));
  host.Ask(Cmd(6, "key", {{"control", "dbgItens"}, {"key", "Enter"}}));
  // Measured from the stamp of the idle answer, which is the latest one; an older stamp would
  // bring the whole form, as the end of this test shows.
  const json changed = host.Ask(Cmd(7, "state", {{"since", same.at("stamp")}}));
  const json& f = FormOf(changed.at("state"), "frmTeste");
  EXPECT_EQ(f.at("partial"), true);
  EXPECT_EQ(f.at("focus"), "dbgItens");
  const json& items = f.at("datasets").at("cdsItens");
  // An entry of `updated` is the row index, the raw values and the display texts: row 1, then
  // 12.5, then "12,50". Row 0 was not touched and is left out.
  EXPECT_EQ(items.at("updated"), json::parse(R"([[1,["0002",12.5],["0002","12,50"]]])")) << items.dump();
  EXPECT_FALSE(items.contains("rows"));
  EXPECT_EQ(items.at("recNo"), 1);
  EXPECT_EQ(items.at("changeCount"), 1);
  EXPECT_FALSE(items.contains("fields")) << "unchanged";
  EXPECT_FALSE(f.at("datasets").contains("cdsNumeros"));
  EXPECT_TRUE(f.at("grids").contains("dbgItens"));
  EXPECT_FALSE(f.at("controls").contains("btnAbrir"));
  // The same change in the whole snapshot.
  const json after = host.Ask(Cmd(8, "state"));
  EXPECT_EQ(DataSetOf(after, "cdsItens").at("display").at(1), json::parse(R"(["0002","12,50"])"));
  // The grid in a partial answer is complete, equal to the one in a full snapshot, so it can
  // replace the old one outright.
  EXPECT_EQ(FormOf(after.at("state"), "frmTeste").at("grids").at("dbgItens"), f.at("grids").at("dbgItens"));

  // A stamp that is not the latest answer's gets every form whole.
  const json old = host.Ask(Cmd(9, "state", {{"since", first.at("stamp")}}));
  EXPECT_FALSE(FormOf(old.at("state"), "frmTeste").contains("partial"));
  EXPECT_EQ(DataSetOf(old, "cdsItens").at("rows").size(), 2u);
  // frmTeste is still open here, and the host must nevertheless end with 0.
  EXPECT_EQ(host.ExitCode(), 0);
}

TEST(DriverHost, StateRowsAnswerAWindowAndAReloadAnswersItWhole) {
  HostSession host(kDriver);
  host.Send(Open(1));
  // A window is a first row and an end row that is not included: {10, 14} gives rows 10 to 13, and
  // {0, 1} gives one row.
  const json rows = host.Ask(Cmd(2, "state", {{"rows", {{"cdsNumeros", {10, 14}}, {"*", {0, 1}}}}}));
  const json& numbers = DataSetOf(rows, "cdsNumeros");
  // `from` places the window in the dataset, while rowCount stays at the full 50 and recNo counts
  // from the dataset's first row, not from the window's.
  EXPECT_EQ(numbers.at("from"), 10);
  EXPECT_EQ(numbers.at("rowCount"), 50);
  EXPECT_EQ(numbers.at("rows"), json::parse("[[10],[11],[12],[13]]"));
  EXPECT_EQ(numbers.at("display"), json::parse(R"([["10"],["11"],["12"],["13"]])"));
  EXPECT_EQ(numbers.at("recNo"), 0);
  // "*" for the datasets not named; a window past the end is cut to the rows there are.
  EXPECT_EQ(DataSetOf(rows, "cdsItens").at("rows").size(), 1u);
  // Asking for `rows` alone also brings a stamp, which is used here. The end 90 lies beyond the 50
  // rows, so only 48 and 49 are left.
  const json past = host.Ask(Cmd(3, "state", {{"since", rows.at("stamp")}, {"rows", {{"cdsNumeros", {48, 90}}}}}));
  const json& moved = DataSetOf(past, "cdsNumeros");
  EXPECT_EQ(moved.at("from"), 48);
  EXPECT_EQ(moved.at("rows"), json::parse("[[48],[49]]")) << "the moved window comes whole";
  // cdsItens has no window now: its window grew to every row, which come whole.
  EXPECT_EQ(DataSetOf(past, "cdsItens").at("rows").size(), 2u);

  // A reload since the stamp: the window whole again, with the new rows.
  host.Ask(Cmd(4, "click", {{"control", "btnRecarregar"}}));
  const json reloaded =
      host.Ask(Cmd(5, "state", {{"since", past.at("stamp")}, {"rows", {{"cdsNumeros", {48, 90}}}}}));
  // The form is still partial although one of its datasets comes whole: the two are decided
  // separately. The window is the same as in the request before, so its rows are sent because of
  // the reload and not because of a move.
  EXPECT_EQ(FormOf(reloaded.at("state"), "frmTeste").at("partial"), true);
  // The reload replaced the values, 48 becoming 148, while the number of rows stayed the same; a
  // reader comparing only rowCount would miss it.
  EXPECT_EQ(DataSetOf(reloaded, "cdsNumeros").at("rows"), json::parse("[[148],[149]]"));
  EXPECT_EQ(DataSetOf(reloaded, "cdsNumeros").at("rowCount"), 50);
  EXPECT_FALSE(DataSetOf(reloaded, "cdsNumeros").contains("updated"));

  // The malformed requests, in order: a window with one bound, `rows` as an array instead of an
  // object, a stamp given as a string, and a bound given as a string.
  for (const json& bad : {json{{"rows", {{"cdsNumeros", {1}}}}}, json{{"rows", json::array()}}, json{{"since", "1"}},
                          json{{"rows", {{"cdsNumeros", {0, "9"}}}}}}) {
    // Reusing id 6 works because Ask takes the reply to one request before the next is sent.
    const json refused = host.Ask(Cmd(6, "state", bad));
    EXPECT_EQ(refused.at("ok"), false) << bad.dump();
    EXPECT_TRUE(refused.at("error").is_string());
  }
  EXPECT_EQ(host.ExitCode(), 0);
}

TEST(DriverHost, DialogWaitsForAnAnswerAndPickListForAPick) {
  // The whole script is written in advance, so the refused commands test the state the host is in
  // when it reaches them. A refusal must leave the open box or list waiting, or the valid answer
  // after it would have nothing to act on.
  HostRun run = RunHost(kDriver, {
                                     Open(1),
                                     Cmd(2, "click", {{"control", "btnPerguntar"}}),
                                     Cmd(3, "click", {{"control", "btnAbrir"}}),  // refused: the dialog is open
                                     Cmd(4, "answer", {{"button", "OK"}}),        // refused: not offered
                                     Cmd(5, "state"),                             // allowed while it waits
                                     Cmd(6, "answer", {{"button", "Yes"}}),
                                     Cmd(7, "state"),
                                     Cmd(8, "click", {{"control", "btnEscolher"}}),
                                     Cmd(9, "pick", {{"row", 5}}),  // refused: out of range
                                     Cmd(10, "pick", {{"row", 1}}),
                                     Cmd(11, "state"),
                                     Cmd(12, "answer", {{"button", "Yes"}}),  // refused: nothing open
                                     Cmd(13, "click", {{"control", "btnVarios"}}),
                                     Cmd(14, "pick", {{"rows", {0, 2}}}),
                                     Cmd(15, "answer", {{"button", "Cancel"}}),  // refused: the box offers Yes and No
                                     Cmd(16, "answer", {{"button", "No"}}),
                                     Cmd(17, "state"),
                                 });
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  const int dialog = run.EventIndex("dialog");
  // Must hold before the index is used: a negative value cast to size_t would point far outside
  // the lines.
  ASSERT_GE(dialog, 0) << run.Dump();
  const json& d = run.lines[static_cast<std::size_t>(dialog)];
  EXPECT_EQ(d.at("type"), "confirmation");
  EXPECT_EQ(d.at("caption"), "Confirmação");
  EXPECT_EQ(d.at("text"), "Confirma?");
  EXPECT_EQ(d.at("buttons"), json({"Yes", "No"}));
  EXPECT_EQ(d.at("default"), "Yes");
  EXPECT_EQ(run.Reply(3).at("ok"), false);
  EXPECT_EQ(run.Reply(4).at("ok"), false);
  EXPECT_EQ(run.Reply(5).at("ok"), true);
  // While a box waits, the snapshot describes it too, so a script that missed the event can still
  // find out what is being asked.
  EXPECT_EQ(run.Reply(5).at("state").at("dialog").at("text"), "Confirma?");
  // Event, then the answer's reply, then the click's.
  EXPECT_LT(dialog, run.ReplyIndex(6));
  EXPECT_LT(run.ReplyIndex(6), run.ReplyIndex(2));
  // `ok` says that the click was accepted, `completed` that its handler ran to the end; a failing
  // handler gives false here, as with btnErro further down.
  EXPECT_EQ(run.Reply(2).at("completed"), true);
  EXPECT_EQ(FormOf(run.Reply(7).at("state"), "frmTeste").at("controls").at("edtNome").at("text"), "Sim");

  const int pick = run.EventIndex("picklist");
  ASSERT_GE(pick, 0) << run.Dump();
  const json& p = run.lines[static_cast<std::size_t>(pick)];
  EXPECT_EQ(p.at("title"), "Lista");
  EXPECT_EQ(p.at("columns"), json({"Código", "Nome"}));
  EXPECT_EQ(p.at("rows"), json::parse(R"([["0001","Matriz"],["0002","Centro"]])"));
  EXPECT_EQ(p.at("multi"), false);
  // Row 5 of a list of two is refused and the list stays open, so the pick of row 1 that follows
  // still yields "Centro".
  EXPECT_EQ(run.Reply(9).at("ok"), false);
  EXPECT_LT(run.ReplyIndex(10), run.ReplyIndex(8));
  EXPECT_EQ(FormOf(run.Reply(11).at("state"), "frmTeste").at("controls").at("edtNome").at("text"), "Centro");
  EXPECT_EQ(run.Reply(12).at("ok"), false);

  // Matched by title because the first picklist event belongs to the earlier list "Lista".
  const int multi = run.EventIndex("picklist", {{"title", "Filiais"}});
  ASSERT_GE(multi, 0) << run.Dump();
  EXPECT_EQ(run.lines[static_cast<std::size_t>(multi)].at("multi"), true);
  EXPECT_EQ(run.lines[static_cast<std::size_t>(multi)].at("preselected"), json::array({1}));
  EXPECT_EQ(run.Reply(14).at("ok"), true);
  const int box = run.EventIndex("messagebox", {{"caption", "Pergunta"}, {"text", "Continuar?"}, {"flags", 0x24}});
  // One click opens the list and then the box, so the pick is answered before the box appears and
  // the click only after both. A box that never came would have a negative index and fail here.
  EXPECT_LT(run.ReplyIndex(14), box);
  EXPECT_EQ(run.Reply(15).at("ok"), false);
  EXPECT_LT(run.ReplyIndex(16), run.ReplyIndex(13));
  // Rows 0 and 2 give "0001" and "0003", and the answer No gives "não". The preselected row 1 is
  // absent, so the pick replaces the preselection instead of adding to it.
  EXPECT_EQ(FormOf(run.Reply(17).at("state"), "frmTeste").at("controls").at("edtNome").at("text"), "0001,0003:não");
}

TEST(DriverHost, NestedModalFormAndEndOfInputClosesEverythingAndFinalizes) {
  tests::support::TempDir dir;
  const std::string marker = dir.File("finalized");
  // The input stops with two forms open. The marker path reaches the package through the
  // environment, so that finalizing can be checked after the process has gone.
  HostRun run = RunHost(kDriver,
                        {
                            Open(1), Cmd(2, "click", {{"control", "btnAbrir"}}), Cmd(3, "state"),
                            Cmd(4, "click", {{"control", "btnPerguntar"}}),  // not on the active form
                            Cmd(5, "click", {{"control", "btnOk"}}), Cmd(6, "state"),
                            Cmd(7, "click", {{"control", "btnAbrir"}}),
                            // End of input here: frmFilho and frmTeste are closed, innermost first.
                        },
                        {"TESTPKG_FINALIZE_FILE=" + marker});
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  const json s = run.Reply(3).at("state");
  ASSERT_EQ(s.at("forms").size(), 2u) << s.dump();
  // Forms are listed from the outermost to the innermost, and only the last one is active.
  EXPECT_EQ(s.at("forms").at(0).at("active"), false);
  EXPECT_EQ(s.at("forms").at(1).at("name"), "frmFilho");
  EXPECT_EQ(s.at("forms").at(1).at("active"), true);
  EXPECT_EQ(s.at("forms").at(1).at("borderStyle"), "dialog");
  EXPECT_EQ(s.at("forms").at(1).at("focus"), "edtFilho");
  // btnPerguntar is on frmTeste, which is covered by the modal child; a control is reachable only
  // on the active form.
  EXPECT_EQ(run.Reply(4).at("ok"), false);

  // The child's close comes before the reply of the click that closed it,
  // and that reply before the reply of the click that opened it.
  const int childOpen = run.EventIndex("modal", {{"form", "frmFilho"}, {"shown", true}});
  const int childClosed = run.EventIndex("modal", {{"form", "frmFilho"}, {"shown", false}});
  ASSERT_GE(childOpen, 0) << run.Dump();
  EXPECT_LT(childOpen, run.ReplyIndex(3));
  // Closing unwinds from the inside: the child's closing, then the reply to btnOk (id 5), then the
  // reply to btnAbrir (id 2), whose handler had been waiting for the child.
  EXPECT_LT(childClosed, run.ReplyIndex(5)) << run.Dump();
  EXPECT_LT(run.ReplyIndex(5), run.ReplyIndex(2));
  EXPECT_EQ(FormOf(run.Reply(6).at("state"), "frmTeste").at("controls").at("edtNome").at("text"), "filho:OK");
  EXPECT_EQ(run.Reply(6).at("state").at("forms").size(), 1u);

  // The second child is abandoned at the end of input, then the screen.
  const int second = run.EventIndex("modal", {{"form", "frmFilho"}, {"shown", false}}, childClosed + 1);
  const int screen = run.EventIndex("modal", {{"form", "frmTeste"}, {"shown", false}});
  // The search for this event began after the first closing of frmFilho; from the start it would
  // have found that one again.
  ASSERT_GE(second, 0) << run.Dump();
  EXPECT_LT(second, screen);
  EXPECT_LT(screen, run.ReplyIndex(1));
  // The click and the entry that were still waiting at the end of input are answered as well, so
  // no command is left without a reply.
  EXPECT_EQ(run.Reply(7).at("ok"), true);
  EXPECT_EQ(run.Reply(1).at("ok"), true);

  std::ifstream in(marker);
  std::stringstream text;
  text << in.rdbuf();
  // A marker that was never written reads as an empty string and fails here.
  EXPECT_EQ(text.str(), "finalized\n");
}

TEST(DriverHost, BadLinesAndRefusedCommandsGetOkFalseAndChangeNothing) {
  std::string input;
  // Up to the invalid line no form is open. Among the refusals stand commands that must work: ids
  // 7 to 10 set a variable, read it by its qualified name, and read it again after semArgs has
  // changed it.
  for (const json& c : std::vector<json>{
           Cmd(1, "get", {{"var", "stTitulo"}}),
           Cmd(2, "click", {{"control", "btnAbrir"}}),  // no form open
           Cmd(3, "call", {{"entry", "nada"}}),
           Cmd(4, "call", {{"entry", "abrirTeste"}, {"args", json::array({"só um"})}}),
           Cmd(5, "call", {{"entry", "IniTeste"}, {"args", json::parse(R"([["só um"]])")}}),
           Cmd(6, "set", {{"var", "boCriado"}, {"value", "sim"}}),
           Cmd(7, "set", {{"var", "stUltimo"}, {"value", "novo"}}),
           Cmd(8, "get", {{"var", "TestPackage.stUltimo"}}),
           Cmd(9, "call", {{"entry", "semArgs"}}),
           Cmd(10, "get", {{"var", "stUltimo"}}),
           Cmd(11, "frobnicate"),
       })
    input += c.dump() + "\n";
  input += "this is not json\n";
  // IniTeste takes its values as one array: two elements open the form here, while the one-element
  // array of id 5 is refused.
  for (const json& c : std::vector<json>{
           Cmd(20, "call", {{"entry", "IniTeste"}, {"args", json::parse(R"([["Via array","v"]])")}}),
           Cmd(21, "click", {{"control", "naoExiste"}}),
           Cmd(22, "click", {{"control", "btnDesligado"}}),
           Cmd(23, "key", {{"control", "edtNome"}, {"key", "NoSuchKey"}}),
           Cmd(24, "row", {{"grid", "dbgItens"}, {"row", 9}}),
           Cmd(25, "cell", {{"grid", "edtNome"}, {"row", 0}, {"field", "VALOR"}, {"text", "1"}}),
           Cmd(26, "close", {{"form", "frmFilho"}}),
           Cmd(27, "state"),
           Cmd(28, "click", {{"control", "btnErro"}}),
           Cmd(29, "state"),
       })
    input += c.dump() + "\n";
  HostRun run = RunHostRaw(kDriver, input);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  EXPECT_EQ(run.Reply(1).at("value"), "inicial");  // Initialize ran
  // Ids 7 and 9 are not listed because they succeed; their effect is seen in the values read by
  // ids 8 and 10.
  for (int id : {2, 3, 4, 5, 6, 11, 21, 22, 23, 24, 25, 26}) {
    EXPECT_EQ(run.Reply(id).at("ok"), false) << "id " << id;
    EXPECT_TRUE(run.Reply(id).at("error").is_string()) << "id " << id;
  }
  EXPECT_EQ(run.Reply(8).at("value"), "novo");
  EXPECT_EQ(run.Reply(10).at("value"), "semArgs");
  // The invalid line got its own reply and the driver went on.
  bool invalidReplied = false;
  // The reply to an unreadable line has no id, since none could be taken from it. Events have no
  // `ok` either; the default of true keeps them from being mistaken for it.
  for (const json& l : run.lines)
    if (l.value("ok", true) == false && !l.contains("id")) invalidReplied = true;
  EXPECT_TRUE(invalidReplied) << run.Dump();
  EXPECT_EQ(run.Reply(20).at("ok"), true);

  // Nothing changed by the refusals.
  const json& f = FormOf(run.Reply(27).at("state"), "frmTeste");
  EXPECT_EQ(f.at("caption"), "Via array");
  EXPECT_EQ(f.at("controls").at("edtNome").at("text"), "v");
  // Neither the row command for row 9 nor the cell command aimed at an edit moved the record or
  // started an edit.
  EXPECT_EQ(f.at("datasets").at("cdsItens").at("recNo"), 0);
  EXPECT_EQ(f.at("datasets").at("cdsItens").at("state"), "browse");

  // A failing handler: progress shown and hidden, then the error report.
  const int shown = run.EventIndex("progress", {{"shown", true}, {"kind", 1}, {"text", "Gravando"}});
  const int hidden = run.EventIndex("progress", {{"shown", false}});
  const int message = run.EventIndex("message", {{"type", "error"}, {"text", "Falhou."}});
  ASSERT_GE(shown, 0) << run.Dump();
  // The positions form one chain: progress shown, hidden, the error message, then the reply to the
  // click. The progress is thus gone before the operator has to read the error.
  EXPECT_LT(shown, hidden);
  EXPECT_LT(hidden, message);
  EXPECT_LT(message, run.ReplyIndex(28));
  EXPECT_EQ(run.Reply(28).at("ok"), true);
  // The command itself was valid, so `ok` is true; only `completed` shows that the handler failed.
  // The state request after it proves that the host is still serving.
  EXPECT_EQ(run.Reply(28).at("completed"), false);
  EXPECT_EQ(run.Reply(29).at("ok"), true);
}

TEST(DriverHost, EveryLineThatIsNotJsonGetsItsOwnRefusalInOrder) {
  // Empty and blank lines are not JSON either: each one is answered, in
  // its place among the replies, and the driver goes on.
  std::string input = Cmd(1, "get", {{"var", "stTitulo"}}).dump() + "\n";
  input += "\n";
  input += Cmd(2, "get", {{"var", "stTitulo"}}).dump() + "\n";
  // Spaces with a carriage return make a blank line, and the next one is JSON cut off in the
  // middle; each must get a refusal of its own.
  input += "   \r\n";
  input += "{\"cmd\":\n";
  input += Cmd(3, "get", {{"var", "stTitulo"}}).dump() + "\n";
  HostRun run = RunHostRaw(kDriver, input);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  ASSERT_TRUE(run.badLines.empty()) << run.Dump();
  std::vector<std::string> seen;
  for (const json& l : run.lines) {
    // Events have no `ok` and are left out, so `seen` holds the replies alone, in output order.
    if (!l.contains("ok")) continue;
    // A reply of another shape is stored as its full text, so it breaks the comparison below and
    // shows up in the failure message.
    if (l.contains("id")) seen.push_back("reply " + l.at("id").dump());
    else seen.push_back(l.at("ok") == false && l.at("error").is_string() ? "refused" : l.dump());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"reply 1", "refused", "reply 2", "refused", "refused", "reply 3"}))
      << run.Dump();
}

TEST(DriverHost, TraceCallsReportsAServerCallBeforeItIsSent) {
  // Port 1 on loopback: nobody listens, the call fails after its event.
  std::vector<std::string> args = kDriver;
  args.insert(args.end(), {"--trace-calls", "--server-host", "127.0.0.1", "--server-port", "1"});
  HostRun run = RunHost(args, {Open(1), Cmd(2, "click", {{"control", "btnServidor"}})});
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  const int call = run.EventIndex("call", {{"method", "GetMaiorVersao"}, {"args", json::array({"2009"})}});
  const int error = run.EventIndex("message", {{"type", "error"}});
  ASSERT_GE(call, 0) << run.Dump();
  // The call is reported even though it fails: event first, then the error message, then the reply
  // to the click.
  EXPECT_LT(call, error);
  EXPECT_LT(error, run.ReplyIndex(2));
}

TEST(DriverHost, CommandLineEntryRunsWithTheDriverServingItsModalLoop) {
  // The entry and its two arguments follow the options, so the form opens without a "call" command
  // and the script can begin with "state".
  HostRun run = RunHost({"--ui", "driver", "--package", TESTPKG_PATH, "abrirTeste", "Linha", "txt"},
                        {Cmd(1, "state"), Cmd(2, "close", {{"form", "frmTeste"}})});
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_EQ(FormOf(run.Reply(1).at("state"), "frmTeste").at("caption"), "Linha");
  // The close that ended the entry still gets its reply, after the closing.
  const int closed = run.EventIndex("modal", {{"form", "frmTeste"}, {"shown", false}});
  EXPECT_GE(closed, 0) << run.Dump();
  EXPECT_GT(run.ReplyIndex(2), closed) << run.Dump();
}

// A host serving the driver never loads the Qt front end, nor Qt with it.
TEST(DriverHost, ServingTheDriverMapsNoPartOfTheToolkit) {
  HostSession host(kDriver);
  // Waiting for this reply makes sure that the host has started and is serving before its mappings
  // are read.
  ASSERT_EQ(host.Ask(Cmd(1, "state")).value("ok", false), true);
  std::ifstream maps("/proc/" + std::to_string(host.Pid()) + "/maps");
  std::string line;
  int mapped = 0;
  while (std::getline(maps, line)) {
    // Counted because a maps file that could not be opened would skip the loop and let the test
    // pass without checking anything.
    ++mapped;
    EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    EXPECT_EQ(line.find("libbrv_qt"), std::string::npos) << line;
  }
  EXPECT_GT(mapped, 0) << "the host's mappings were not read";
}

TEST(DriverHost, CommandLineErrorsExitNonZeroWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string inStderr;
  };
  // The expected codes are 2 for arguments or options that do not fit, 3 for a package that cannot
  // be loaded, and 1 for IniTeste, which is found but fails on its argument. BRV_HOST_PATH stands
  // for a file that exists but is no package.
  const std::vector<Case> cases{
      {{"--ui", "driver", "--package", TESTPKG_PATH, "abrirTeste", "só um"}, 2, "takes 2 arguments, 1 given"},
      {{"--ui", "driver", "--package", TESTPKG_PATH, "semArgs", "x"}, 2, "takes no arguments"},
      {{"--ui", "driver", "--package", TESTPKG_PATH, "naoHa"}, 2, "no entry 'naoHa'"},
      {{"--ui", "driver", "--package", TESTPKG_PATH, "stTitulo"}, 2, "is a variable"},
      {{"--ui", "driver", "--package", "/no/such/libPKG.so"}, 3, "/no/such/libPKG.so"},
      {{"--ui", "driver", "--package", BRV_HOST_PATH}, 3, "cannot load the package"},
      {{"--ui", "window"}, 2, "--ui wants"},
      {{"--server-port", "http"}, 2, "--server-port"},
      {{"--no-such-option"}, 2, "unknown option"},
      {{"--ui", "driver", "--package", TESTPKG_PATH, "IniTeste", "só um"}, 1, "IniTeste"},
  };
  for (const Case& c : cases) {
    HostRun run = RunHost(c.args, {});
    std::string line;
    // Joined only to name the failing case in the messages.
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.Dump();
    EXPECT_NE(run.err.find(c.inStderr), std::string::npos) << line << "\n" << run.Dump();
    // The error goes to stderr alone; a script reading JSON from the output must not receive a
    // line.
    EXPECT_TRUE(run.lines.empty()) << line << "\n" << run.Dump();
  }
}

}  // namespace
}  // namespace drivertest
