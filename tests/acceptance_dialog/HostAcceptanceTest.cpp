// brv-host as an operator or a calling program starts it: the entry and its
// eight strings on the command line, the driver serving the screen's modal
// loop; the command line's errors; the driver's entries, variables and
// --trace-calls against the real package.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/data/Variant.h"
#include "tests/acceptance_dialog/DialogSession.h"

namespace acceptance {
namespace {

using drivertest::HostRun;
using platform::data::Variant;

// The range constructor turns each text into a Variant, so an expected list can be compared
// directly with the arguments the server recorded.
std::vector<Variant> Strings(const std::vector<std::string>& texts) {
  return std::vector<Variant>(texts.begin(), texts.end());
}

// The order matters: the first test expects the third string in medCdFilial and the fourth in
// edtNmDespesa.
const std::vector<std::string> kEight = {"2009", "3", "0001", "Material de limpeza", "1", "001", "", "BRV10000"};

// The settings options without --ui: with no display the host picks the
// driver by itself.
std::vector<std::string> WithoutUi(const DialogSession& s, const std::vector<std::string>& tail) {
  std::vector<std::string> args = s.Args();
  // Relies on Args putting the --ui pair first; with another order this would drop two other
  // options and leave --ui in place.
  args.erase(args.begin(), args.begin() + 2);  // "--ui" "driver"
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// Both are emptied so that a desktop session on the test machine cannot change which interface the
// host picks.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};

// Both entry names get the same eight strings and must lead to the same screen and the same server
// call. The state and get commands are answered while the screen is open; the close command then
// ends its modal loop, which lets the entry return and the process exit with 0.
TEST(HostAcceptance, TheCommandLineEntryOpensTheScreenAndTheDriverServesIt) {
  for (const char* entry : {"criaProdDesp", "IniProc"}) {
    SCOPED_TRACE(entry);
    // A new session for each entry keeps the recorded calls apart; with a shared one the second
    // pass would find two GetProdDesp calls instead of one.
    DialogSession s;
    std::vector<std::string> tail = {entry};
    tail.insert(tail.end(), kEight.begin(), kEight.end());
    const HostRun run = drivertest::RunHost(WithoutUi(s, tail),
                                            {Cmd(1, "state"), Cmd(2, "get", {{"var", "stNMDESPPREV"}}),
                                             Cmd(3, "close", {{"form", "frmProdDesp"}})},
                                            kNoDisplay);
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const json screen = FormOf(run.Reply(1), "frmProdDesp");
    // FormOf gives an empty object when the form is not open, so stop here before its controls are
    // indexed.
    ASSERT_FALSE(screen.empty()) << run.Dump();
    EXPECT_EQ(screen["controls"]["edtNmDespesa"]["text"], "Material de limpeza");
    EXPECT_EQ(screen["controls"]["medCdFilial"]["text"], "0001");
    EXPECT_EQ(run.Reply(2)["value"], "Material de limpeza");
    const auto loads = s.server.Calls("GetProdDesp");
    ASSERT_EQ(loads.size(), 1u) << run.Dump();
    // Seven arguments, not the eight given: the first three strings, then the branch name, then
    // the fifth and sixth strings and the mode. The branch name is empty because nothing set
    // stNMFILIAL in this run; the trace test sets it to "Matriz" and finds that in the same place.
    EXPECT_EQ(loads[0].args, Strings({"2009", "3", "0001", "", "1", "001", "GET_CREATE"}));
    EXPECT_EQ(loads[0].byRef, std::vector<bool>(7, true)) << "embedded: the screen parameters by reference";
    // The entry returned when the screen closed; the host then exits.
    EXPECT_GE(run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", false}}), 0);
    // The password never reaches the output.
    EXPECT_EQ(run.Dump().find(s.settings.Password()), std::string::npos);
  }
}

// No commands are sent, so input ends while the screen is still being served. The host must close
// the screen itself, which the final modal event shows, rather than wait for a close command.
TEST(HostAcceptance, EndOfInputEndsACommandLineEntryWithStatusZero) {
  DialogSession s;
  std::vector<std::string> tail = {"criaProdDesp"};
  tail.insert(tail.end(), kEight.begin(), kEight.end());
  const HostRun run = drivertest::RunHost(WithoutUi(s, tail), {}, kNoDisplay);
  EXPECT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_FALSE(run.timedOut);
  EXPECT_GE(run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", false}}), 0) << run.Dump();
}

TEST(HostAcceptance, AWrongCommandLineFailsBeforeAnythingRuns) {
  DialogSession s;
  // Seven and nine strings lie on either side of the required eight, so both a missing and a
  // surplus argument are covered.
  std::vector<std::string> seven(kEight.begin(), kEight.end() - 1);
  std::vector<std::string> nine = kEight;
  nine.push_back("extra");
  // The stderr text is matched as a fragment, so the rest of a message may change without breaking
  // the case.
  struct Case {
    std::vector<std::string> tail;
    int exitCode;
    std::string inStderr;
  };
  std::vector<std::string> sevenTail = {"criaProdDesp"};
  sevenTail.insert(sevenTail.end(), seven.begin(), seven.end());
  std::vector<std::string> nineTail = {"criaProdDesp"};
  nineTail.insert(nineTail.end(), nine.begin(), nine.end());
  // Status 2 stands for a command line the host rejects, 3 for a package path that does not exist.
  // That path comes after the one Args supplies and has to take its place. The lone --ui works as
  // a case because the tail goes last, leaving nothing after it to be read as its value.
  const std::vector<Case> cases = {
      {sevenTail, 2, "criaProdDesp takes 8 arguments, 7 given"},
      {nineTail, 2, "criaProdDesp takes 8 arguments, 9 given"},
      {{"criaReplicaOrca", "x"}, 2, "takes no arguments"},
      {{"abrirTela"}, 2, "abrirTela"},
      {{"stNMFILIAL"}, 2, "is a variable"},
      {{"--package", "/nao/existe/libPKG.so", "criaProdDesp"}, 3, "/nao/existe/libPKG.so"},
      {{"--ui"}, 2, "--ui wants a value"},
  };
  for (const Case& k : cases) {
    std::string line;
    for (const std::string& a : k.tail) line += a + " ";
    SCOPED_TRACE(line);
    const HostRun run = drivertest::RunHost(WithoutUi(s, k.tail), {}, kNoDisplay);
    EXPECT_EQ(run.exitCode, k.exitCode) << run.Dump();
    EXPECT_NE(run.err.find(k.inStderr), std::string::npos) << run.Dump();
    EXPECT_TRUE(run.lines.empty()) << run.Dump();
  }
  // All cases share one session, so these two counts cover every run above, including the one with
  // the bad package path.
  EXPECT_EQ(s.server.Calls().size(), 0u) << "nothing reached the server";
  EXPECT_EQ(s.server.Logins().size(), 0u);
}

TEST(HostAcceptance, TraceCallsShowsEachCallBeforeItIsSentAndTheEntriesTakeTheirArguments) {
  DialogSession s;
  // One process runs the whole list, so variables carry over from command to command. The set must
  // come before the IniProc call for the load to carry "Matriz", and the close must come before
  // the second IniProc so that the refused calls run with no screen open.
  std::vector<json> commands = {
      Cmd(1, "set", {{"var", "stNMFILIAL"}, {"value", "Matriz"}}),
      // IniProc: one array, its elements any variants (the year a number).
      Cmd(2, "call",
          {{"entry", "IniProc"},
           {"args",
            json::array({json::array({2009, "3", "0001", "Material de limpeza", "1", "001", "", "BRV10000"})})}}),
      Cmd(3, "get", {{"var", "stNRANOORCAOP"}}),
      Cmd(4, "get", {{"var", "stNMFILIAL"}}),
      Cmd(5, "close", {{"form", "frmProdDesp"}}),
      // Seven elements: an error, no parameter assigned, no screen.
      Cmd(6, "call",
          {{"entry", "IniProc"}, {"args", json::array({json::array({"2010", "4", "0002", "x", "1", "002", ""})})}}),
      Cmd(7, "get", {{"var", "stNRANOORCAOP"}}),
      Cmd(8, "call", {{"entry", "criaProdDesp"}, {"args", json::array({"2009", "3"})}}),
  };
  const HostRun run = s.Run(commands, {"--trace-calls"});
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_EQ(run.Reply(2)["ok"], true);
  // The year was sent as the number 2009 and reads back as text.
  EXPECT_EQ(run.Reply(3)["value"], "2009");
  EXPECT_EQ(run.Reply(4)["value"], "Matriz");
  EXPECT_EQ(run.Reply(6)["ok"], false);
  // Had the refused call assigned anything before counting its elements, this would read "2010".
  EXPECT_EQ(run.Reply(7)["value"], "2009");
  EXPECT_EQ(run.Reply(8)["ok"], false);
  // One event for showing and one for closing; a screen opened by either refused call, 6 or 8,
  // would add more.
  EXPECT_EQ(run.Events("modal").size(), 2u) << "one screen shown and closed\n" << run.Dump();

  // One call event per server call, in the order the server saw them, each
  // written before the reply arrived (inside its progress window).
  const auto calls = run.Events("call");
  const auto methods = s.server.Methods();
  // Equal sizes are required before the loop, since it uses one index for both lists.
  ASSERT_EQ(calls.size(), methods.size()) << run.Dump();
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i]["method"], methods[i]);
  const int load = run.EventIndex("call", {{"method", "GetProdDesp"}});
  // The index is cast to an unsigned type below, where a negative value would become a huge
  // position.
  ASSERT_GE(load, 0) << run.Dump();
  // The fourth argument is the value set by command 1, not the expense text passed to IniProc.
  EXPECT_EQ(run.lines[static_cast<std::size_t>(load)]["args"],
            json::parse(R"(["2009","3","0001","Matriz","1","001","GET_CREATE"])"));
  const int shown = run.EventIndex("progress", {{"shown", true}});
  const int hidden = run.EventIndex("progress", {{"shown", false}});
  EXPECT_LT(shown, load);
  EXPECT_LT(load, hidden);
}

}  // namespace
}  // namespace acceptance
