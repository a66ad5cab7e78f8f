// The replication dialog as a user of the automation driver sees it: the
// real brv-host --ui driver as a child process, the scripted server on
// loopback, nothing but driver JSON lines in and out.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/data/Variant.h"
#include "tests/acceptance_dialog/DialogSession.h"

namespace acceptance {
namespace {

using drivertest::HostRun;
using platform::data::Variant;
using tests::support::Reply;

// The dialog's component name, by which the tests find it in state snapshots and in modal events.
constexpr const char* kDialog = "frmReplicaProdDesp";

// Expected call arguments are text Variants: a year is compared as "2009", not as the number 2009.
std::vector<Variant> Strings(const std::vector<std::string>& texts) {
  return std::vector<Variant>(texts.begin(), texts.end());
}

// Commands after opening the embedded screen (id 1) and the dialog (id 2).
std::vector<json> InDialog(const std::vector<json>& commands) {
  // The caller's own commands therefore number from 3; a reused id would leave it unclear which
  // reply is meant.
  std::vector<json> all = OpenEmbeddedThenDialog(1);
  all.insert(all.end(), commands.begin(), commands.end());
  return all;
}

// Replaces the origin box's text and leaves the box for "Todas".
std::vector<json> Origin(int id, const std::string& text) {
  // Takes two ids, so the caller goes on at id + 2: after Origin(3, ...) the next command is 5.
  // The focus move is what sets off the check of the origin; changing the text alone does not.
  return {Cmd(id, "settext", {{"control", "medCdFilial"}, {"text", text}}),
          Cmd(id + 1, "focus", {{"control", "rbtTodas"}})};
}

// Flattens the groups in the order given, so that the pair from Origin can stand between single
// commands.
std::vector<json> Join(std::vector<std::vector<json>> parts) {
  std::vector<json> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Takes one snapshot before and one after four commands that must be refused, so the same run
// checks both the opening state and that the refusals left it alone.
TEST(DialogAcceptance, OpensWithItsFormTheOriginDefaultAndItsButtonsGuarded) {
  DialogSession s;
  const HostRun run = s.Run(InDialog(
      {Cmd(3, "state"), Cmd(4, "click", {{"control", "sbtHelp"}}), Cmd(5, "click", {{"control", "btnFilialDestino"}}),
       Cmd(6, "click", {{"control", "naoExiste"}}), Cmd(7, "close", {{"form", "frmProdDesp"}}), Cmd(8, "state")}));
  // Stops here with the full dump, since the checks below need the replies of a run that ended
  // normally.
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  // The entry: hourglass while it creates the dialog, back to default, then
  // the dialog shown modally.
  const int opened = run.EventIndex("modal", {{"form", kDialog}, {"shown", true}});
  const int screenShown = run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", true}});
  // Each search starts at the previous hit, so a cursor event from before the screen was shown
  // cannot be taken for this one. An event that is not found gives -1, which fails the comparison
  // that follows.
  const int hourglass = run.EventIndex("cursor", {{"shape", "hourglass"}}, screenShown);
  const int normal = run.EventIndex("cursor", {{"shape", "default"}}, hourglass);
  ASSERT_GE(opened, 0) << run.Dump();
  EXPECT_LT(screenShown, hourglass);
  EXPECT_LT(hourglass, normal);
  EXPECT_LT(normal, opened);

  const json d = FormOf(run.Reply(3), kDialog);
  ASSERT_FALSE(d.empty()) << run.Dump();
  EXPECT_EQ(d["class"], "TfrmReplicaProdDesp");
  EXPECT_EQ(d["caption"], "Replica");
  EXPECT_EQ(d["clientWidth"], 415);
  EXPECT_EQ(d["clientHeight"], 161);
  EXPECT_EQ(d["active"], true);
  EXPECT_EQ(FormOf(run.Reply(3), "frmProdDesp")["active"], false);

  const json& c = d["controls"];
  EXPECT_EQ(c["lblCodTela"]["caption"], "Brv10396");
  EXPECT_EQ(c["grbAcao"]["caption"], "Ação");
  EXPECT_EQ(c["grbFilialOrigem"]["caption"], "Filial de Origem");
  // The two trailing spaces are part of the expected caption.
  EXPECT_EQ(c["grbFilialDestino"]["caption"], "Filial de Destino  ");
  // Tab order of the groups: origin, destination, action.
  EXPECT_LT(c["grbFilialOrigem"]["tabOrder"], c["grbFilialDestino"]["tabOrder"]);
  EXPECT_LT(c["grbFilialDestino"]["tabOrder"], c["grbAcao"]["tabOrder"]);
  EXPECT_EQ(c["rbtReplicar"]["caption"], "Replicar");
  EXPECT_EQ(c["rbtApagar"]["caption"], "Apagar");
  EXPECT_EQ(c["rbtTodas"]["caption"], "Todas");
  EXPECT_EQ(c["rbtLista"]["caption"], "Lista");
  EXPECT_EQ(c["rbtReplicar"]["checked"], true);
  EXPECT_EQ(c["rbtApagar"]["checked"], false);
  EXPECT_EQ(c["rbtTodas"]["checked"], true);
  EXPECT_EQ(c["rbtLista"]["checked"], false);
  EXPECT_EQ(c["medCdFilial"]["kind"], "TMaskEdit");
  // The mask has four places and forces upper case; the next test types into the box to show both.
  EXPECT_EQ(c["medCdFilial"]["editMask"], ">aaaa;0; ");
  EXPECT_EQ(c["medCdFilial"]["color"], "clInfoBk");
  EXPECT_EQ(c["medCdFilial"]["enabled"], true);
  EXPECT_EQ(c["medCdFilial"]["text"], "0001");
  EXPECT_EQ(c["edtNmFilial"]["text"], "Matriz");
  EXPECT_EQ(c["edtNmFilial"]["enabled"], false);
  EXPECT_EQ(c["edtNmFilial"]["color"], "clBtnFace");
  EXPECT_EQ(c["btnFilialOrigem"]["hint"], "Pesquisar");
  EXPECT_EQ(c["btnFilialOrigem"]["enabled"], true);
  EXPECT_EQ(c["btnFilialDestino"]["hint"], "Pesquisar");
  // Off because "Todas" is checked at the start; choosing "Lista" turns it on.
  EXPECT_EQ(c["btnFilialDestino"]["enabled"], false);
  EXPECT_EQ(c["sbtHelp"]["visible"], false);
  EXPECT_EQ(c["sbtConfirma"]["visible"], true);
  EXPECT_EQ(c["sbtCancel"]["visible"], true);
  for (const char* ds : {"cdsFilialOrigem", "cdsFilialDestino", "cdsVdFilial"})
    EXPECT_TRUE(d["datasets"].contains(ds)) << ds;

  // Hidden, disabled, unknown, and a form that is not the active one: each
  // refused, nothing run, nothing changed.
  for (int id : {4, 5, 6, 7}) {
    EXPECT_EQ(run.Reply(id)["ok"], false) << id << run.Dump();
    EXPECT_TRUE(run.Reply(id)["error"].is_string()) << id;
  }
  // Compares the whole set of controls, so a refused command that altered a control not named in
  // this test would show as well.
  EXPECT_EQ(FormOf(run.Reply(8), kDialog)["controls"], c);
  EXPECT_EQ(FormOf(run.Reply(8), "frmProdDesp")["caption"], FormOf(run.Reply(3), "frmProdDesp")["caption"]);
  // The refused click on the destination search must not have reached the server either.
  EXPECT_EQ(s.server.Calls("GetListaFilial").size(), 0u);
}

// Tries the box in four ways: a known code left with Tab, a text that is too long, an unknown code
// and an empty box. Only leaving the box with a code in it may lead to a call.
TEST(DialogAcceptance, TheOriginBoxForcesUpperCaseAndLeavingItChecksTheNormalisedCode) {
  DialogSession s;
  const HostRun run = s.Run(InDialog(Join({
      {Cmd(3, "settext", {{"control", "medCdFilial"}, {"text", ""}}),
       Cmd(4, "type", {{"control", "medCdFilial"}, {"text", "ab"}}), Cmd(5, "state"),
       Cmd(6, "key", {{"control", "medCdFilial"}, {"key", "Tab"}}), Cmd(7, "state")},
      // Too long for the box: four characters stay.
      {Cmd(8, "settext", {{"control", "medCdFilial"}, {"text", ""}}),
       Cmd(9, "type", {{"control", "medCdFilial"}, {"text", "x1y2z"}}), Cmd(10, "state")},
      // Unknown branch: message, focus back in the box, no name.
      Origin(11, "zz"),
      {Cmd(13, "state")},
      // Empty box: nothing asked of the server, no message.
      Origin(14, ""),
  })));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  EXPECT_EQ(FormOf(run.Reply(5), kDialog)["controls"]["medCdFilial"]["text"], "AB");
  EXPECT_EQ(FormOf(run.Reply(5), kDialog)["controls"]["edtNmFilial"]["text"], "") << "typing empties the name";
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["controls"]["edtNmFilial"]["text"], "Filial AB");
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["controls"]["medCdFilial"]["text"], "AB") << "the box keeps its text";
  EXPECT_EQ(FormOf(run.Reply(10), kDialog)["controls"]["medCdFilial"]["text"], "X1Y2");

  const auto checks = s.server.Calls("getVdFilialOigem");
  // "X1Y2" was replaced before the box was left; the empty box asks nothing.
  ASSERT_EQ(checks.size(), 2u) << run.Dump();
  // The check pads the code on the left with zeros to four characters, so "AB" is sent as "00AB"
  // while the box still shows "AB".
  EXPECT_EQ(checks[0].args, Strings({s.settings.OperatorCode(), "00AB"}));
  // One flag for each argument: the operator code goes by value, the branch code by reference.
  EXPECT_EQ(checks[0].byRef, (std::vector<bool>{false, true}));
  EXPECT_EQ(checks[1].args, Strings({s.settings.OperatorCode(), "00ZZ"}));

  // The check's progress window: kind 6, around the call, before the reply.
  const int shown = run.EventIndex("progress", {{"shown", true}, {"kind", 6}}, run.ReplyIndex(5));
  // The search for the window began at the reply to command 5, so the pair found belongs to the
  // Tab of command 6 and must be over before that command replies.
  const int hidden = run.EventIndex("progress", {{"shown", false}}, shown);
  ASSERT_GE(shown, 0) << run.Dump();
  EXPECT_LT(hidden, run.ReplyIndex(6));

  // Lies between the replies to 11 and 12, which shows that the focus move raised the message and
  // not the change of text.
  const int notFound = run.EventIndex("message", {{"type", "error"}, {"text", "Filial não encontrada"}});
  EXPECT_GT(notFound, run.ReplyIndex(11)) << run.Dump();
  EXPECT_LT(notFound, run.ReplyIndex(12));
  // One message in the whole run: the empty box of commands 14 and 15 added none.
  EXPECT_EQ(run.Events("message").size(), 1u) << run.Dump();
  const json after = FormOf(run.Reply(13), kDialog);
  // Command 12 had moved the focus to "Todas"; the failed check brought it back.
  EXPECT_EQ(after["focus"], "medCdFilial");
  EXPECT_EQ(after["controls"]["medCdFilial"]["text"], "ZZ");
  EXPECT_EQ(after["controls"]["edtNmFilial"]["text"], "");
}

// Opens the origin list twice, picking a row the first time and cancelling the second. A click
// that opens a list replies only when the list is done, so the replies come out of id order: 4
// before 3.
TEST(DialogAcceptance, TheOriginSearchLoadsItsListBeforeEveryPickAndCopiesThePickedRow) {
  DialogSession s;
  const HostRun run = s.Run(
      InDialog({Cmd(3, "click", {{"control", "btnFilialOrigem"}}), Cmd(4, "pick", {{"row", 1}}), Cmd(5, "state"),
                Cmd(6, "click", {{"control", "btnFilialOrigem"}}), Cmd(7, "cancel"), Cmd(8, "state")}));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  const int list = run.EventIndex("picklist");
  ASSERT_GE(list, 0) << run.Dump();
  // The event index is a position in run.lines, so the whole event can be read back. The cast
  // relies on the check above that the index is not negative.
  const json& pl = run.lines[static_cast<std::size_t>(list)];
  EXPECT_EQ(pl["multi"], false);
  EXPECT_EQ(pl["rows"], json::parse(R"([["0001","Matriz"],["0012","Filial Doze"]])"));
  EXPECT_EQ(pl["columns"], json::parse(R"(["Código","Filial"])"));
  EXPECT_LT(list, run.ReplyIndex(4));
  EXPECT_LT(run.ReplyIndex(4), run.ReplyIndex(3)) << "the click replies when its pick list is done";

  const json c = FormOf(run.Reply(5), kDialog)["controls"];
  // Rows count from 0, so row 1 is the second one, "0012" with "Filial Doze".
  EXPECT_EQ(c["medCdFilial"]["text"], "0012");
  EXPECT_EQ(c["edtNmFilial"]["text"], "Filial Doze") << "the name set after the code";
  const auto loads = s.server.Calls("GetFilialOrigem");
  ASSERT_EQ(loads.size(), 2u) << "loaded anew before each list";
  EXPECT_EQ(loads[0].args, Strings({s.settings.OperatorCode(), "T"}));
  EXPECT_EQ(loads[0].byRef, (std::vector<bool>{false, false}));
  // A cancelled list changes nothing.
  EXPECT_EQ(FormOf(run.Reply(8), kDialog)["controls"]["medCdFilial"], c["medCdFilial"]);
}

// Each case answers No to the first question and Yes to the second, so a single recorded call
// proves that No sent nothing.
TEST(DialogAcceptance, BothQuestionsAreAskedWordForWordAndNoSendsNothing) {
  struct Case {
    const char* action;  // radio clicked before Confirm
    const char* question;
    const char* acao;
    const char* enter;  // the button Enter presses: No where Yes deletes
  };
  // The delete question has No as its default and does not name the origin; the replicate question
  // has Yes and names branch 12.
  const Case cases[] = {
      {"rbtApagar", "Deseja apagar os registros relacionados ao ano 2009 ,versão 3 das Filiais selecionadas?",
       "DELETAR", "No"},
      {"rbtReplicar",
       "Deseja replicar os dados da Filial 12 referente ao ano 2009, versão 3 para as Filiais selecionadas?",
       "REPLICAR", "Yes"},
  };
  // Every case gets its own session and host run, so the calls counted on the server belong to
  // that case alone.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    DialogSession s;
    const HostRun run = s.Run(InDialog(Join({
        Origin(3, "12"),
        {Cmd(5, "click", {{"control", k.action}}), Cmd(6, "click", {{"control", "sbtConfirma"}}),
         Cmd(7, "answer", {{"button", "No"}}), Cmd(8, "click", {{"control", "sbtConfirma"}}), Cmd(9, "state"),
         Cmd(10, "answer", {{"button", "Yes"}}), Cmd(11, "answer", {{"button", "OK"}})},
    })));
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const auto questions = run.Events("dialog");
    ASSERT_EQ(questions.size(), 2u) << run.Dump();
    for (const json& q : questions) {
      EXPECT_EQ(q["type"], "confirmation");
      EXPECT_EQ(q["text"], k.question);
      EXPECT_EQ(q["buttons"], json::parse(R"(["Yes","No"])"));
      EXPECT_EQ(q["default"], k.enter);
    }
    // Only the second question, answered Yes, sent anything.
    EXPECT_EQ(run.EventIndex("call"), -1) << "no --trace-calls, no call events";
    const auto sent = s.server.Calls("setReplica");
    ASSERT_EQ(sent.size(), 1u) << run.Dump();
    // In order: origin, destinations ("T" stands for all of them), action, year, version, the
    // value "101" and the operator code. The origin goes as it was typed, "12", without the zeros
    // that the origin check puts in front.
    EXPECT_EQ(sent[0].args, Strings({"12", "T", k.acao, "2009", "3", "101", s.settings.OperatorCode()}));
    EXPECT_EQ(sent[0].byRef, (std::vector<bool>{false, true, true, false, false, true, false}));
    // While the question waits, the snapshot shows it.
    EXPECT_EQ(run.Reply(9)["state"]["dialog"]["text"], k.question);
    // The progress window " " of kind 1 opens after Yes and closes before the
    // outcome is shown.
    const int yes = run.ReplyIndex(10);
    const int shown = run.EventIndex("progress", {{"shown", true}, {"kind", 1}, {"text", " "}});
    const int hidden = run.EventIndex("progress", {{"shown", false}}, shown);
    const int box = run.EventIndex("messagebox");
    ASSERT_GE(shown, 0) << run.Dump();
    // The answer's own reply is written first; the work that the answer sets off comes after it.
    EXPECT_LT(yes, shown);
    EXPECT_LT(hidden, box);
  }
}

// Only the three exact replies open a box. A difference in case, a trailing space or an empty
// reply matches none of them, and the command then ends without any message.
TEST(DialogAcceptance, TheReplyAloneChoosesTheMessageComparedWholeAndCaseSensitively) {
  struct Case {
    std::string reply;
    std::string caption, text;  // empty: no message box
    int flags;
  };
  const Case cases[] = {
      {"DEL_OK", "Sucesso", "Dados apagados com sucesso", 0x40},
      {"REP_OK", "Sucesso", "Replica de dados realizada com sucesso", 0x40},
      {"ORIGEM_VAZIA", "Dados não Encontrados",
       "A filial de origem selecionada não possui dados para serem replicados", 0x10},
      {"rep_ok", "", "", 0},
      {"REP_OK ", "", "", 0},
      {"Del_OK", "", "", 0},
      {"", "", "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("reply '" + k.reply + "'");
    DialogSession s;
    // Scripted before the run starts, because the host makes its call during Run.
    s.server.Answer("setReplica", Reply::Value(k.reply));
    const HostRun run =
        s.Run(InDialog({Cmd(3, "click", {{"control", "rbtTodas"}}), Cmd(4, "click", {{"control", "sbtConfirma"}}),
                        Cmd(5, "answer", {{"button", "Yes"}}), Cmd(6, "state"), Cmd(7, "answer", {{"button", "OK"}}),
                        Cmd(8, "state")}));
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    ASSERT_EQ(s.server.Calls("setReplica").size(), 1u) << run.Dump();
    const auto boxes = run.Events("messagebox");
    // The silent replies: no box opens, so the click ends right after Yes and command 7 is refused
    // for want of a question. That refusal is expected here.
    if (k.caption.empty()) {
      EXPECT_TRUE(boxes.empty()) << run.Dump();
      EXPECT_EQ(run.Events("message").size(), 0u) << run.Dump();
      EXPECT_EQ(run.Reply(7)["ok"], false) << "nothing to answer";
      EXPECT_EQ(run.Reply(4)["completed"], true);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << run.Dump();
    EXPECT_EQ(boxes[0]["caption"], k.caption);
    EXPECT_EQ(boxes[0]["text"], k.text);
    EXPECT_EQ(boxes[0]["flags"], k.flags);
    EXPECT_EQ(run.Reply(6)["state"]["dialog"]["flags"], k.flags);
    EXPECT_EQ(run.Reply(7)["ok"], true);
    // The box is answered before the click replies; the dialog stays open.
    EXPECT_LT(run.ReplyIndex(7), run.ReplyIndex(4));
    EXPECT_EQ(FormOf(run.Reply(8), kDialog)["active"], true);
    // "ORIGEM_VAZIA" moves the focus to the origin box before its box.
    if (k.reply == "ORIGEM_VAZIA") {
      // Snapshot 6 was taken while the box was still up, which is what proves that the focus moved
      // first.
      EXPECT_EQ(FormOf(run.Reply(6), kDialog)["focus"], "medCdFilial");
    }
  }
}

// Follows the destination value through one session: it starts as "T", stays so when "Lista" is
// chosen, becomes the picked codes, and goes back to "T" with "Todas". Only a Confirm that has a
// picked list gets as far as the question.
TEST(DialogAcceptance, TheDestinationListIsNeededUnderListaLostUnderTodasAndKeptOtherwise) {
  DialogSession s;
  const HostRun run = s.Run(InDialog(Join({
      Origin(3, "12"),
      // "Lista" with the "T" of "Todas": Confirm stops at the list check.
      {Cmd(5, "click", {{"control", "rbtLista"}}), Cmd(6, "click", {{"control", "sbtConfirma"}}), Cmd(7, "state")},
      // The list pick: GetListaFilial with the box's text as typed.
      {Cmd(8, "click", {{"control", "btnFilialDestino"}}), Cmd(9, "pick", {{"rows", {2, 0}}})},
      // Survives a change of origin and of action.
      Origin(10, "ab"),
      {Cmd(12, "click", {{"control", "rbtApagar"}}), Cmd(13, "click", {{"control", "sbtConfirma"}}),
       Cmd(14, "answer", {{"button", "Yes"}}), Cmd(15, "answer", {{"button", "OK"}})},
      // "Todas" replaces it with "T"; back under "Lista" a new pick is needed.
      {Cmd(16, "click", {{"control", "rbtTodas"}}), Cmd(17, "click", {{"control", "rbtLista"}}),
       Cmd(18, "click", {{"control", "sbtConfirma"}})},
  })));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();

  const int listMissing = run.EventIndex("message", {{"text", "Lista de Filiais deve ser informada"}});
  ASSERT_GE(listMissing, 0) << run.Dump();
  EXPECT_LT(listMissing, run.ReplyIndex(6));
  EXPECT_EQ(run.Reply(6)["completed"], false) << "the list check ends the command";
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["focus"], "rbtLista");
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["controls"]["btnFilialDestino"]["enabled"], true);

  const auto lists = s.server.Calls("GetListaFilial");
  ASSERT_EQ(lists.size(), 1u) << run.Dump();
  // The last argument is the origin box's "12", not padded, whereas the origin check pads its
  // code.
  EXPECT_EQ(lists[0].args, Strings({s.settings.OperatorCode(), "T", "T", "12"}));
  const int pl = run.EventIndex("picklist", {{"multi", true}});
  ASSERT_GE(pl, 0) << run.Dump();
  EXPECT_EQ(run.lines[static_cast<std::size_t>(pl)]["title"], "Lista de Filiais");

  const auto sent = s.server.Calls("setReplica");
  ASSERT_EQ(sent.size(), 1u) << run.Dump();
  // The rows were picked as 2 and then 0, but the codes go out in list order, "0001,0003". The
  // origin is the later "AB", so the list picked under "12" was kept.
  EXPECT_EQ(sent[0].args, Strings({"AB", "0001,0003", "DELETAR", "2009", "3", "101", s.settings.OperatorCode()}));

  // Both messages are the missing list, from the Confirm of command 6 and that of command 18.
  EXPECT_EQ(run.Events("message").size(), 2u) << run.Dump();
  EXPECT_EQ(run.Events("dialog").size(), 1u) << "only the Confirm with a list asked";
  EXPECT_EQ(run.Reply(18)["completed"], false);
}

// The second list is only opened and cancelled, because its event already carries the marks.
TEST(DialogAcceptance, TheDestinationListOpenedAgainShowsThePickedBranchesMarked) {
  DialogSession s;
  const HostRun run = s.Run(InDialog(Join({
      Origin(3, "12"),
      {Cmd(5, "click", {{"control", "rbtLista"}}), Cmd(6, "click", {{"control", "btnFilialDestino"}}),
       Cmd(7, "pick", {{"rows", {2, 0}}})},
      {Cmd(8, "click", {{"control", "btnFilialDestino"}}), Cmd(9, "cancel")},
  })));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  const auto lists = run.Events("picklist");
  ASSERT_EQ(lists.size(), 2u) << run.Dump();
  EXPECT_EQ(lists[0]["preselected"], json::array());
  // The marks come in row order, so the picks 2 and 0 read back as 0 and 2.
  EXPECT_EQ(lists[1]["preselected"], json::array({0, 2})) << "the list picked before is shown marked";
}

// Clicks Confirm straight after changing the text, with no focus command in between as in Origin.
// The single message also shows that an unknown code is not reported twice.
TEST(DialogAcceptance, ConfirmStopsAtAMissingOrUnknownOrigin) {
  struct Case {
    std::string origin, message;
  };
  for (const Case& k : {Case{"", "Filial deve ser informada"}, Case{"99", "Filial não encontrada"}}) {
    SCOPED_TRACE("origin '" + k.origin + "'");
    DialogSession s;
    const HostRun run = s.Run(InDialog({Cmd(3, "settext", {{"control", "medCdFilial"}, {"text", k.origin}}),
                                        Cmd(4, "click", {{"control", "sbtConfirma"}}), Cmd(5, "state")}));
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const auto messages = run.Events("message");
    ASSERT_EQ(messages.size(), 1u) << run.Dump();
    EXPECT_EQ(messages[0]["text"], k.message);
    EXPECT_EQ(messages[0]["type"], "error");
    // The sequence ends at the origin check, before any question is asked.
    EXPECT_EQ(run.Events("dialog").size(), 0u) << run.Dump();
    EXPECT_EQ(s.server.Calls("setReplica").size(), 0u);
    EXPECT_EQ(FormOf(run.Reply(5), kDialog)["focus"], "medCdFilial");
  }
}

TEST(DialogAcceptance, AFailedReplicationIsReportedAndASecondConfirmRepeatsEverything) {
  DialogSession s;
  // Captured by value as a shared pointer, so the counter lives as long as the handler kept in the
  // server. The session is declared first and so outlives this local variable.
  auto count = std::make_shared<int>(0);
  s.server.On("setReplica", [count](const auto&) {
    // The count is raised before the test: the first call sees 1 and fails, the second sees 2 and
    // succeeds.
    return ++*count == 1 ? Reply::Error(-32603, "Falha ao replicar.") : Reply::Value("REP_OK");
  });
  const HostRun run =
      s.Run(InDialog({Cmd(3, "click", {{"control", "sbtConfirma"}}), Cmd(4, "answer", {{"button", "Yes"}}),
                      Cmd(5, "state"), Cmd(6, "click", {{"control", "sbtConfirma"}}),
                      Cmd(7, "answer", {{"button", "Yes"}}), Cmd(8, "answer", {{"button", "OK"}})}));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  const int failed = run.EventIndex("message", {{"type", "error"}, {"text", "Falha ao replicar."}});
  ASSERT_GE(failed, 0) << run.Dump();
  // Searched from the reply to Yes, so this is the closing of the replication's own window and not
  // of an earlier one.
  const int hidden = run.EventIndex("progress", {{"shown", false}}, run.ReplyIndex(4));
  EXPECT_LT(hidden, failed) << "the progress window is closed first";
  EXPECT_EQ(run.Reply(3)["ok"], true);
  // A command can be accepted and still not run to its end: "ok" is true while "completed" is
  // false, because the failed call cut the click short.
  EXPECT_EQ(run.Reply(3)["completed"], false);
  EXPECT_EQ(run.Reply(5)["state"]["progress"], false);
  EXPECT_EQ(FormOf(run.Reply(5), kDialog)["active"], true) << "the dialog stays open";
  // Two questions and two calls: the second Confirm starts from the beginning and skips nothing
  // because of the first.
  EXPECT_EQ(run.Events("dialog").size(), 2u);
  EXPECT_EQ(s.server.Calls("setReplica").size(), 2u);
  EXPECT_GE(run.EventIndex("messagebox", {{"text", "Replica de dados realizada com sucesso"}}), 0);
}

// Sends Escape to the origin box and not to the cancel button, so the key has to find its way from
// the control to the form.
TEST(DialogAcceptance, EscapeInTheDialogIsItsCancel) {
  DialogSession s;
  const HostRun run = s.Run(InDialog({
      Cmd(3, "key", {{"control", "medCdFilial"}, {"key", "Escape"}}),
      Cmd(4, "get", {{"var", "Cli_Brv10396::boIdCriado"}}),
      Cmd(5, "state"),
  }));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_EQ(run.Reply(3)["completed"], true) << run.Dump();
  // As Cancel: the dialog ends, its flag is clear, the screen reloads first.
  const int cancelled = run.EventIndex("modal", {{"form", kDialog}, {"shown", false}});
  ASSERT_GE(cancelled, 0) << run.Dump();
  const int opened = run.EventIndex("modal", {{"form", kDialog}, {"shown", true}});
  // Starts at the dialog's opening, so a progress window of the same kind from before it cannot be
  // mistaken for the reload.
  const int reload = run.EventIndex("progress", {{"shown", true}, {"kind", 6}}, opened);
  ASSERT_GE(reload, 0) << run.Dump();
  EXPECT_LT(reload, cancelled);
  EXPECT_EQ(run.Reply(4)["value"], false);
  // The dialog must be gone from the list of open forms, not merely inactive.
  for (const json& f : run.Reply(5)["state"]["forms"]) EXPECT_NE(f["name"], kDialog);
}

// Takes the dialog through two endings in one run: closed and reopened with its options kept, then
// cancelled and reopened with the defaults. The calls that open it, such as 2 and 8, reply only
// once the dialog has ended.
TEST(DialogAcceptance, CloseKeepsTheDialogWhileCancelReloadsTheScreenAndStartsAnew) {
  DialogSession s;
  const HostRun run = s.Run(InDialog({
      Cmd(3, "settext", {{"control", "medCdFilial"}, {"text", "12"}}),
      Cmd(4, "click", {{"control", "rbtApagar"}}),
      Cmd(5, "click", {{"control", "rbtLista"}}),
      Cmd(6, "close", {{"form", kDialog}}),
      Cmd(7, "get", {{"var", "Cli_Brv10396::boIdCriado"}}),
      // Reopened while its flag is set: the options stay, the origin is the
      // screen's branch again.
      Cmd(8, "call", {{"entry", "criaReplicaOrca"}}),
      Cmd(9, "state"),
      Cmd(10, "click", {{"control", "sbtCancel"}}),
      Cmd(11, "get", {{"var", "Cli_Brv10396::boIdCriado"}}),
      Cmd(12, "get", {{"var", "Cli_Brv10395::boIdCriado"}}),
      Cmd(13, "call", {{"entry", "criaReplicaOrca"}}),
      Cmd(14, "state"),
      Cmd(15, "close", {{"form", kDialog}}),
  }));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  // Every command must have its reply by the end, the calls that open the dialog included. The
  // closing command 15 lets the last of them, 13, finish.
  for (int id = 1; id <= 15; ++id) EXPECT_EQ(run.Reply(id)["ok"], true) << id << run.Dump();
  EXPECT_EQ(run.Reply(7)["value"], true);
  // Each closing comes before the reply of the command that closed the
  // dialog (close, Cancel), that reply before the reply of the entry call.
  const int closed = run.EventIndex("modal", {{"form", kDialog}, {"shown", false}});
  // Starting at closed + 1 skips the first closing, which the same pattern would otherwise find
  // again.
  const int cancelled = run.EventIndex("modal", {{"form", kDialog}, {"shown", false}}, closed + 1);
  ASSERT_GE(cancelled, 0) << run.Dump();
  EXPECT_LT(closed, run.ReplyIndex(6)) << run.Dump();
  // The replies run 6, 2, 7: the close is answered, then the entry call that was waiting on the
  // dialog returns, and then the next command is answered.
  EXPECT_LT(run.ReplyIndex(6), run.ReplyIndex(2));
  EXPECT_LT(run.ReplyIndex(2), run.ReplyIndex(7));
  // The screen's reload (its latest-version progress window) runs first.
  const int reload = run.EventIndex("progress", {{"shown", true}, {"kind", 6}}, run.ReplyIndex(9));
  ASSERT_GE(reload, 0) << run.Dump();
  EXPECT_LT(reload, cancelled);
  EXPECT_LT(cancelled, run.ReplyIndex(10)) << run.Dump();
  EXPECT_LT(run.ReplyIndex(10), run.ReplyIndex(8));

  const json kept = FormOf(run.Reply(9), kDialog)["controls"];
  EXPECT_EQ(kept["rbtApagar"]["checked"], true);
  EXPECT_EQ(kept["rbtLista"]["checked"], true);
  // The box is off under "Apagar", yet reopening still refills it: the typed "12" is gone and the
  // screen's "0001" is back.
  EXPECT_EQ(kept["medCdFilial"]["enabled"], false);
  EXPECT_EQ(kept["medCdFilial"]["text"], "0001");
  EXPECT_EQ(kept["edtNmFilial"]["text"], "Matriz");

  // Cancel: the dialog ends, its flag is clear, the screen reloads with
  // "GET", then the latest version; the screen stays.
  EXPECT_EQ(run.Reply(11)["value"], false);
  EXPECT_EQ(run.Reply(12)["value"], true);
  const auto methods = s.server.Methods();
  const auto loads = s.server.Calls("GetProdDesp");
  // One load from opening the screen and one from Cancel. The plain close of command 6 added none,
  // or there would be three.
  ASSERT_EQ(loads.size(), 2u) << run.Dump();
  EXPECT_EQ(loads[1].args.at(6), Variant("GET"));
  // This is still the last call of the run, so reopening and closing the dialog after the reload
  // asked nothing more of the server.
  EXPECT_EQ(methods.back(), "GetMaiorVersao");

  const json fresh = FormOf(run.Reply(14), kDialog)["controls"];
  EXPECT_EQ(fresh["rbtReplicar"]["checked"], true);
  EXPECT_EQ(fresh["rbtTodas"]["checked"], true);
  EXPECT_EQ(fresh["medCdFilial"]["enabled"], true);
  EXPECT_EQ(fresh["btnFilialDestino"]["enabled"], false);
}

// The input stops after the commands of each case, which leaves the host waiting in a different
// window every time. It has to leave the nested windows on its own and still end with exit code 0.
TEST(DialogAcceptance, EndOfInputClosesEveryOpenFormWhereverItWaits) {
  struct Case {
    const char* where;
    std::vector<json> commands;
  };
  // The commands number from 3, as InDialog needs; the empty first case ends the input with the
  // dialog just opened.
  const Case cases[] = {
      {"dialog", {}},
      {"question", {Cmd(3, "click", {{"control", "sbtConfirma"}})}},
      {"outcome box", {Cmd(3, "click", {{"control", "sbtConfirma"}}), Cmd(4, "answer", {{"button", "Yes"}})}},
      {"origin list", {Cmd(3, "click", {{"control", "btnFilialOrigem"}})}},
      {"destination list",
       {Cmd(3, "click", {{"control", "rbtLista"}}), Cmd(4, "click", {{"control", "btnFilialDestino"}})}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    DialogSession s;
    const HostRun run = s.Run(InDialog(k.commands));
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    // A host left waiting on an unanswered window would be caught here.
    EXPECT_FALSE(run.timedOut);
    // Every command got exactly one reply.
    for (int id = 1; id <= static_cast<int>(k.commands.size()) + 2; ++id) {
      // Counting the lines by hand catches a second reply as well as a missing one. Events have no
      // "ok" and are left out, and the default of -1 keeps replies without an id from matching.
      int replies = 0;
      for (const json& l : run.lines)
        if (l.contains("ok") && l.value("id", -1) == id) ++replies;
      EXPECT_EQ(replies, 1) << id << run.Dump();
    }
    const int dialogClosed = run.EventIndex("modal", {{"form", kDialog}, {"shown", false}});
    const int screenClosed = run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", false}});
    ASSERT_GE(dialogClosed, 0) << run.Dump();
    // The windows end from the inside out: the dialog before the screen beneath it.
    EXPECT_LT(dialogClosed, screenClosed);
    // A question left unanswered sends nothing.
    if (std::string(k.where) == "question") {
      EXPECT_EQ(s.server.Calls("setReplica").size(), 0u);
    }
    // Closing is not Cancel: no reload of the screen.
    EXPECT_EQ(s.server.Calls("GetProdDesp").size(), 1u) << run.Dump();
  }
}

// Feeds text lines instead of a command list, because two of the lines are not command objects at
// all: one is not JSON and the other is an array.
TEST(DialogAcceptance, BadLinesInsideTheDialogAreRefusedAndTheDialogGoesOn) {
  DialogSession s;
  std::string input;
  for (const json& c : OpenEmbeddedThenDialog(1)) input += c.dump() + "\n";
  input += "{not json\n";
  input += "[1,2]\n";
  input += Cmd(3, "key", {{"control", "medCdFilial"}, {"key", "F13"}}).dump() + "\n";
  // Well formed, but no question or pick list is open, so this answer and the pick after it have
  // nothing to act on.
  input += Cmd(4, "answer", {{"button", "Yes"}}).dump() + "\n";
  input += Cmd(5, "pick", {{"row", 0}}).dump() + "\n";
  // Has an id but no "cmd", so the refusal can still be matched to it by that id.
  input += json{{"id", 6}, {"control", "medCdFilial"}}.dump() + "\n";
  input += Cmd(7, "state").dump() + "\n";
  // The id is a text here, to show that an id need not be a number.
  input += json{{"cmd", "get"}, {"var", "stCDDESPPREV"}, {"id", "texto"}}.dump() + "\n";
  const HostRun run = drivertest::RunHostRaw(s.Args(), input);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  EXPECT_TRUE(run.badLines.empty()) << run.Dump();
  // The two malformed lines give no id to echo, so their replies are recognised by the lack of
  // one.
  int withoutId = 0;
  for (const json& l : run.lines)
    if (l.contains("ok") && !l.contains("id")) {
      EXPECT_EQ(l["ok"], false);
      EXPECT_TRUE(l["error"].is_string());
      ++withoutId;
    }
  EXPECT_EQ(withoutId, 2) << run.Dump();
  for (int id : {3, 4, 5, 6}) EXPECT_EQ(run.Reply(id)["ok"], false) << id;
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["active"], true);
  EXPECT_EQ(FormOf(run.Reply(7), kDialog)["controls"]["medCdFilial"]["text"], "0001");
  bool echoed = false;
  // Looks through the lines directly because the id is a text, while run.Reply is given numbers in
  // these tests.
  for (const json& l : run.lines)
    if (l.value("id", json()) == "texto") echoed = l["value"] == "101";
  EXPECT_TRUE(echoed) << "any id is echoed as given\n" << run.Dump();
}

}  // namespace
}  // namespace acceptance

namespace acceptance {
namespace {

// Here the dialog is opened by the screen's own button, not by an entry call. The screen opens
// with 2009 and its year box is then changed to 2010; the question, the replication and the later
// reload must all carry 2010.
TEST(DialogAcceptance, OpenedByTheStandaloneScreensReplicarItReadsTheScreensBoxesAtEachMoment) {
  DialogSession s;
  // Starts at id 1, because the opening commands that InDialog puts in front are not used.
  const std::vector<json> commands = {
      Cmd(1, "call",
          {{"entry", "criaProdDesp"}, {"args", {"2009", "3", "0001", "Material de escritório", "7", "101", "", ""}}}),
      // A new year typed into the screen's filter box, the panel not left.
      Cmd(2, "settext", {{"control", "speAno"}, {"text", "2010"}}),
      Cmd(3, "state"),
      Cmd(4, "click", {{"control", "btnReplicar"}}),
      Cmd(5, "state"),
      Cmd(6, "click", {{"control", "sbtConfirma"}}),
      Cmd(7, "settext", {{"control", "medCdFilial"}, {"text", "12"}}),
      Cmd(8, "click", {{"control", "sbtConfirma"}}),
      Cmd(9, "answer", {{"button", "Yes"}}),
      Cmd(10, "answer", {{"button", "OK"}}),
      Cmd(11, "click", {{"control", "sbtCancel"}}),
      Cmd(12, "state"),
      Cmd(13, "close", {{"form", "frmProdDesp"}}),
  };
  const HostRun run = s.Run(commands);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  // Holds even for command 6, whose Confirm stops at the empty origin: a check that fails is not a
  // refused command.
  for (int id = 1; id <= 13; ++id) EXPECT_EQ(run.Reply(id)["ok"], true) << id << run.Dump();
  ASSERT_EQ(FormOf(run.Reply(3), "frmProdDesp")["controls"]["btnReplicar"]["enabled"], true) << run.Dump();

  // The origin default: the screen's (empty) branch box, then the name of
  // the branch budget data.
  const json d = FormOf(run.Reply(5), kDialog);
  ASSERT_FALSE(d.empty()) << run.Dump();
  EXPECT_EQ(d["controls"]["medCdFilial"]["text"], "");
  EXPECT_EQ(d["controls"]["edtNmFilial"]["text"], "Matriz");
  EXPECT_GE(run.EventIndex("message", {{"text", "Filial deve ser informada"}}), 0) << run.Dump();

  EXPECT_GE(run.EventIndex("dialog", {{"text",
                                       "Deseja replicar os dados da Filial 12 referente ao ano 2010, versão 3 "
                                       "para as Filiais selecionadas?"}}),
            0)
      << run.Dump();
  const auto sent = s.server.Calls("setReplica");
  ASSERT_EQ(sent.size(), 1u) << run.Dump();
  EXPECT_EQ(sent[0].args, Strings({"12", "T", "REPLICAR", "2010", "3", "101", s.settings.OperatorCode()}));

  // Cancel reloads the standalone screen with its boxes' texts, by value.
  const auto loads = s.server.Calls("GetProdDesp");
  ASSERT_EQ(loads.size(), 2u) << run.Dump();
  EXPECT_EQ(loads[1].args, Strings({"2010", "3", "", "", "", "101", "GET"}));
  EXPECT_EQ(loads[1].byRef, (std::vector<bool>{false, false, false, true, true, true, true}));
  // FormOf gives an empty object for a form that is not in the snapshot.
  EXPECT_TRUE(FormOf(run.Reply(12), kDialog).empty()) << "the dialog is closed";
  EXPECT_EQ(FormOf(run.Reply(12), "frmProdDesp")["active"], true);
}

}  // namespace
}  // namespace acceptance

namespace acceptance {
namespace {

// The look-up fails twice, on leaving the box and again at Confirm, and neither failure stops the
// user. An unknown code is different: the server answers it and the dialog reports it.
TEST(DialogAcceptance, AnOriginLookUpThatFailsIsSilentAndConfirmStillAsksAndSends) {
  DialogSession s;
  s.server.Answer("getVdFilialOigem", Reply::Error(-32603, "falha interna"));
  const HostRun run = s.Run(InDialog(Join({
      Origin(3, "12"),
      {Cmd(5, "state"), Cmd(6, "click", {{"control", "sbtConfirma"}}), Cmd(7, "answer", {{"button", "Yes"}}),
       Cmd(8, "answer", {{"button", "OK"}})},
  })));
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  // Leaving the box: the failure absorbed, the progress window closed, no
  // message, the name left empty by the edit.
  EXPECT_EQ(run.Events("message").size(), 0u) << run.Dump();
  EXPECT_EQ(run.Reply(5)["state"]["progress"], false);
  EXPECT_EQ(FormOf(run.Reply(5), kDialog)["controls"]["edtNmFilial"]["text"], "");
  // Command 4 is the focus move that set off the failing look-up; it ran to its end, so the error
  // did not escape from it.
  EXPECT_EQ(run.Reply(4)["completed"], true);
  // Confirm: the same silent check, then the question and the call.
  EXPECT_EQ(s.server.Calls("getVdFilialOigem").size(), 2u);
  EXPECT_EQ(run.Events("dialog").size(), 1u) << run.Dump();
  EXPECT_EQ(s.server.Calls("setReplica").size(), 1u);
  // The success box shows that the replication went through even though the origin was never
  // confirmed.
  EXPECT_GE(run.EventIndex("messagebox", {{"caption", "Sucesso"}}), 0) << run.Dump();
}

}  // namespace
}  // namespace acceptance
