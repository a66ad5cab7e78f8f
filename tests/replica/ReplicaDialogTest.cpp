// The replication dialog TfrmReplicaProdDesp, opened over a real screen
// (embedded for year 2009, version 3, branch 0001, expense 101) against a
// scripted server on loopback; the user is played with UserInput through
// the scripted front end.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "CLI/SRC/BRV/BRV10000/Cli_Brv10396.h"
#include "platform/data/Variant.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedFrontEnd.h"
#include "platform/ui/UserInput.h"
#include "tests/support/DialogServerScript.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScreenServerScript.h"
#include "tests/support/ScriptedServer.h"

namespace platform::data {
// Readable variants in failure messages.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.debugString(); }
}  // namespace platform::data

namespace {

using Cli_Brv10395::TfrmProdDesp;
using Cli_Brv10396::TfrmReplicaProdDesp;
using platform::data::Variant;
using platform::ui::app;
using platform::ui::Form;
using platform::ui::UserInput;
using tests::support::Envelope;
using tests::support::Reply;
using tests::support::ScopedServerSettings;
using tests::support::ScriptedServer;

// Turns plain strings into variants in the same order, so that a call's whole argument list can be
// compared in one assertion; an empty list gives an empty vector.
std::vector<Variant> Strings(const std::vector<std::string>& texts) {
  return std::vector<Variant>(texts.begin(), texts.end());
}

// The helpers nest: RunDialog clears the flag and calls WithScreen, whose modal loop calls
// OpenDialog, whose modal loop runs the test's script. The assertions therefore run inside two
// modal loops, and a failing ASSERT_ in a script returns only from that lambda, after which both
// forms still close in the normal way.
class ReplicaDialogTest : public ::testing::Test {
 protected:
  // The scripted answers are in place before a form is opened. A test that needs another answer
  // replaces it with server.Answer, either before RunDialog or in the middle of a script.
  void SetUp() override {
    app().SetFrontEnd(&fe);
    Cli_Brv10395::Initialization();
    Cli_Brv10396::Initialization();
    tests::support::ResponderMetodosDoDialogo(server);
  }

  // The application is reset while both units are still initialised and the front end is still
  // attached. The units are then finalised in the reverse of their set-up order. The front end is
  // detached last; it is a member that dies with the fixture, so app() must not keep its address.
  void TearDown() override {
    app().Reset();
    Cli_Brv10396::Finalization();
    Cli_Brv10395::Finalization();
    app().SetFrontEnd(nullptr);
  }

  // Opens the screen embedded for branch 0001 and runs `inScreen` in its
  // modal loop; the screen closes when it returns.
  void WithScreen(const std::function<void(TfrmProdDesp&)>& inScreen) {
    // The handler is queued before the call that goes modal, as that call returns only after the
    // loop has ended; this also keeps the captured reference valid. The cast to a reference throws
    // std::bad_cast if some other form comes up.
    fe.OnModalNext([&](Form& f) { inScreen(dynamic_cast<TfrmProdDesp&>(f)); });
    Cli_Brv10395::criaProdDesp("2009", "3", "0001", "Material de escritório", "7", "101", "", "BRV10000");
  }

  // Opens the dialog through its entry and runs `script` in its modal loop;
  // the front end closes it (as its close box would) when the script
  // returns, unless the script ended it.
  void OpenDialog(const std::function<void(TfrmReplicaProdDesp&)>& script) {
    // Log and calls are cleared once the dialog is already modal, so a script sees only what it
    // causes itself and not the traffic of opening the screen and the dialog.
    fe.OnModalNext([&](Form& f) {
      fe.ClearLog();
      server.ClearCalls();
      script(dynamic_cast<TfrmReplicaProdDesp&>(f));
    });
    Cli_Brv10396::criaReplicaOrca();
  }

  // Runs a fresh dialog on a fresh screen (a dialog left from before, with
  // its flag set, would otherwise be shown again).
  void RunDialog(const std::function<void(TfrmReplicaProdDesp&)>& script) {
    Cli_Brv10396::boIdCriado = false;
    WithScreen([&](TfrmProdDesp&) { OpenDialog(script); });
  }

  // Types into the origin box and leaves it (the focus goes to "Todas").
  void TypeOrigin(TfrmReplicaProdDesp& d, const std::string& text) {
    // Focusing the box first makes sure there is a focus to lose, since the origin check runs on
    // leaving it. The box is emptied so that it ends up holding just `text`, which may be "".
    // Focusing "Todas" does not select it: after a pick, the "origem" case below still expects the
    // list and its enabled button.
    UserInput::Focus(*d.medCdFilial);
    UserInput::SetText(*d.medCdFilial, "");
    UserInput::Type(*d.medCdFilial, text);
    UserInput::Focus(*d.rbtTodas);
  }

  // Picks rows 0 and 2 ("0001,0003") in the destination list.
  void PickList(TfrmReplicaProdDesp& d) {
    // The answer is queued before the click because the click itself opens the list. Rows count
    // from 0, so 0 and 2 are the first and third of the three rows offered. "Lista" has to be
    // chosen beforehand, as the button is disabled under "Todas".
    fe.MultiPickNext(std::vector<std::size_t>{0, 2});
    UserInput::Click(*d.btnFilialDestino);
  }

  // The opening bracket belongs to the filter: "message" alone would also match the "messagebox("
  // lines that Boxes() collects.
  std::vector<std::string> Messages() const { return fe.LogLines("message("); }
  std::vector<std::string> Questions() const { return fe.LogLines("dialog("); }
  std::vector<std::string> Boxes() const { return fe.LogLines("messagebox("); }

  // The order of these members matters: settings is built from server, so server must be declared
  // first, and it is then also destroyed after settings.
  ScriptedServer server;
  ScopedServerSettings settings{server};
  platform::ui::ScriptedFrontEnd fe;
};

// Builds the form directly, without the screen, the entry function or a modal loop, so the values
// checked are those the form has straight after creation. Captions are compared to the letter,
// including the two blanks that end "Filial de Destino  ".
TEST_F(ReplicaDialogTest, FormAsDescribedWithCreationDefaults) {
  auto* d = app().CreateForm<TfrmReplicaProdDesp>();
  EXPECT_EQ(d->Name(), "frmReplicaProdDesp");
  EXPECT_EQ(d->ClassName(), "TfrmReplicaProdDesp");
  EXPECT_EQ(d->Caption(), "Replica");
  EXPECT_EQ(d->ClientWidth(), 415);
  EXPECT_EQ(d->ClientHeight(), 161);
  EXPECT_EQ(d->lblCodTela->Caption(), "Brv10396");
  EXPECT_FALSE(d->sbtHelp->Visible());

  EXPECT_EQ(d->grbAcao->Caption(), "Ação");
  EXPECT_EQ(d->grbFilialOrigem->Caption(), "Filial de Origem");
  EXPECT_EQ(d->grbFilialDestino->Caption(), "Filial de Destino  ");
  EXPECT_EQ(d->grbFilialOrigem->TabOrder(), 0);
  EXPECT_EQ(d->grbFilialDestino->TabOrder(), 1);
  EXPECT_EQ(d->grbAcao->TabOrder(), 2);
  for (auto* g : {d->grbAcao, d->grbFilialOrigem, d->grbFilialDestino}) EXPECT_EQ(g->Parent(), d->grbDadosRel);
  EXPECT_EQ(d->rbtReplicar->Caption(), "Replicar");
  EXPECT_EQ(d->rbtApagar->Caption(), "Apagar");
  EXPECT_EQ(d->rbtTodas->Caption(), "Todas");
  EXPECT_EQ(d->rbtLista->Caption(), "Lista");

  // The ">" in the mask turns letters into capitals, which is why a typed "ab" shows as "AB" in
  // the origin check test. The four "a" places are optional, so shorter codes such as "12" can
  // stay as typed.
  EXPECT_EQ(d->medCdFilial->EditMask(), ">aaaa;0; ");
  EXPECT_EQ(d->medCdFilial->MaxLength(), 4);
  EXPECT_EQ(d->medCdFilial->GetColor(), platform::ui::clInfoBk);
  EXPECT_FALSE(d->edtNmFilial->Enabled());
  EXPECT_EQ(d->edtNmFilial->GetColor(), platform::ui::clBtnFace);
  EXPECT_EQ(d->btnFilialOrigem->Hint(), "Pesquisar");
  EXPECT_EQ(d->btnFilialOrigem->Associate, d->btnFilialOrigem);
  EXPECT_EQ(d->btnFilialOrigem->DataSource, d->dtsFilialOrigem);
  EXPECT_EQ(d->btnFilialOrigem->EmptyError, "Não há Filiais a serem exibidas");
  EXPECT_EQ(d->btnFilialDestino->Hint(), "Pesquisar");
  EXPECT_EQ(d->btnFilialDestino->DataSource, d->dtsFilialDestino);
  EXPECT_EQ(d->btnFilialDestino->EmptyError, "Não há Filiais a serem exibidas");

  EXPECT_EQ(d->msgPadrao->Msg("Lista_Fil_Destino"), "Lista de Filiais");
  EXPECT_EQ(d->msgPadrao->Msg("FIL_N_I"), "Filial deve ser informada");
  EXPECT_EQ(d->msgPadrao->Msg("FIL_N_E"), "Filial não encontrada");
  EXPECT_EQ(d->msgPadrao->Msg("L_N_I"), "Lista de Filiais deve ser informada");

  // Creation: "Replicar" and "Todas", origin enabled, list button disabled.
  EXPECT_TRUE(d->rbtReplicar->Checked());
  EXPECT_TRUE(d->rbtTodas->Checked());
  EXPECT_TRUE(d->grbFilialOrigem->Enabled());
  EXPECT_TRUE(d->medCdFilial->Enabled());
  EXPECT_TRUE(d->btnFilialOrigem->Enabled());
  EXPECT_FALSE(d->btnFilialDestino->Enabled());
  // These two strings are not just display state: Confirm sends them to setReplica as the action
  // and the destination list, where "T" stands in for a list while "Todas" is chosen.
  EXPECT_EQ(d->stAcao, "REPLICAR");
  EXPECT_EQ(d->stListaFilDestino, "T");
}

// The options after a sequence of user steps: radio clicks, a list pick
// ("pick": rows 0 and 2) and a change of the origin ("origem").
TEST_F(ReplicaDialogTest, OptionsFollowTheRadios) {
  // originEnabled covers the origin group, its box and its search button, which change together;
  // listButton is the destination search button alone.
  struct Case {
    std::vector<std::string> steps;
    bool originEnabled, listButton;
    std::string acao, lista;
  };
  // The two radio pairs work independently. "Replicar" and "Apagar" set the action and the
  // origin's state, "Todas" and "Lista" the list button, and of the four only "Todas" writes the
  // list. So after a pick "Apagar" keeps "0001,0003", while "Todas" puts "T" back and a later
  // "Lista" does not restore the codes.
  const std::vector<Case> cases = {
      {{}, true, false, "REPLICAR", "T"},
      {{"Apagar"}, false, false, "DELETAR", "T"},
      {{"Apagar", "Replicar"}, true, false, "REPLICAR", "T"},
      {{"Lista"}, true, true, "REPLICAR", "T"},  // the "T" of "Todas" stays
      {{"Lista", "pick"}, true, true, "REPLICAR", "0001,0003"},
      {{"Lista", "pick", "Todas"}, true, false, "REPLICAR", "T"},  // the list is lost
      {{"Lista", "pick", "Todas", "Lista"}, true, true, "REPLICAR", "T"},
      {{"Lista", "pick", "Apagar"}, false, true, "DELETAR", "0001,0003"},  // kept
      {{"Lista", "pick", "origem"}, true, true, "REPLICAR", "0001,0003"},  // kept
  };
  WithScreen([&](TfrmProdDesp&) {
    for (const Case& c : cases) {
      std::string name;
      for (const auto& s : c.steps) name += s + " ";
      SCOPED_TRACE("steps: " + name);
      Cli_Brv10396::boIdCriado = false;  // a fresh dialog for each case
      OpenDialog([&](TfrmReplicaProdDesp& d) {
        // The steps run in table order on one dialog. A new step name in the table needs its own
        // branch here.
        for (const std::string& s : c.steps) {
          if (s == "Apagar") UserInput::Click(*d.rbtApagar);
          if (s == "Replicar") UserInput::Click(*d.rbtReplicar);
          if (s == "Todas") UserInput::Click(*d.rbtTodas);
          if (s == "Lista") UserInput::Click(*d.rbtLista);
          if (s == "pick") PickList(d);
          if (s == "origem") TypeOrigin(d, "12");
        }
        EXPECT_EQ(d.grbFilialOrigem->Enabled(), c.originEnabled);
        EXPECT_EQ(d.medCdFilial->Enabled(), c.originEnabled);
        EXPECT_EQ(d.btnFilialOrigem->Enabled(), c.originEnabled);
        EXPECT_EQ(d.btnFilialDestino->Enabled(), c.listButton);
        EXPECT_EQ(d.stAcao, c.acao);
        EXPECT_EQ(d.stListaFilDestino, c.lista);
        // "Apagar" disables the origin but leaves its content.
        EXPECT_FALSE(d.medCdFilial->Text().empty());
        // Holds for the "origem" case too, because the server knows branch 12 and the check fills
        // the name in again after typing has emptied it.
        EXPECT_FALSE(d.edtNmFilial->Text().empty());
      });
    }
  });
}

TEST_F(ReplicaDialogTest, OriginDefaultsToTheScreensBranchCodeThenName) {
  WithScreen([&](TfrmProdDesp& tela) {
    OpenDialog([&](TfrmReplicaProdDesp& d) {
      EXPECT_EQ(d.medCdFilial->Text(), "0001");
      // Set after the code, whose change event empties it.
      EXPECT_EQ(d.edtNmFilial->Text(), "Matriz");
      UserInput::Focus(*d.medCdFilial);
      UserInput::Type(*d.medCdFilial, "9");
      EXPECT_EQ(d.edtNmFilial->Text(), "") << "typing empties the name at once";
    });
    // Reopened while the flag is set: the origin is the screen's again.
    tela.medCdFilial->SetText("0012");
    OpenDialog([&](TfrmReplicaProdDesp& d) {
      EXPECT_EQ(d.medCdFilial->Text(), "0012");
      // The scripted server calls 0012 "Filial Doze", so "Matriz" shows that opening the dialog
      // does not look the name up from the code. Only the code was changed on the screen, and its
      // old name comes along with it.
      EXPECT_EQ(d.edtNmFilial->Text(), "Matriz");
    });
  });
}

// The code is padded with zeros on the left to four characters for the server only: "12" is sent
// as "0012", and "ab", made "AB" by the mask, as "00AB". An unknown code brings a message and
// takes the focus back, while an empty box is left without a call.
TEST_F(ReplicaDialogTest, LeavingTheOriginChecksTheNormalisedCode) {
  struct Case {
    std::string typed, shown;
    std::vector<std::string> sent;  // getVdFilialOigem arguments; empty: no call
    std::string name;
    std::vector<std::string> messages;
    bool focusBack;
  };
  const std::vector<Case> cases = {
      {"12", "12", {"0042", "0012"}, "Filial Doze", {}, false},
      {"ab", "AB", {"0042", "00AB"}, "Filial AB", {}, false},
      {"99", "99", {"0042", "0099"}, "", {"message(error,\"Filial não encontrada\")"}, true},
      {"", "", {}, "", {}, false},
  };
  // All cases share one dialog, so log and calls are cleared for each. The focus that "99" leaves
  // in the box does no harm, because TypeOrigin starts by focusing it anyway.
  RunDialog([&](TfrmReplicaProdDesp& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE("typed: '" + c.typed + "'");
      fe.ClearLog();
      server.ClearCalls();
      TypeOrigin(d, c.typed);
      EXPECT_EQ(d.medCdFilial->Text(), c.shown) << "the box keeps the typed code";
      auto calls = server.Calls("getVdFilialOigem");
      if (c.sent.empty()) {
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(fe.LogLines("progress(").empty());
      } else {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, Strings(c.sent));
        // The code is passed by reference, yet the box still shows what was typed, since the
        // argument is the padded copy and not the box's own text.
        EXPECT_EQ(calls[0].byRef, (std::vector<bool>{false, true}));
        EXPECT_EQ(fe.LogLines("progress("), (std::vector<std::string>{"progress(6,\"\")", "progress(hide)"}));
      }
      EXPECT_EQ(d.edtNmFilial->Text(), c.name);
      EXPECT_EQ(Messages(), c.messages);
      EXPECT_EQ(d.medCdFilial->Focused(), c.focusBack);
    }
  });
}

// A call that fails is treated differently from an answer that the branch does not exist: "99"
// gives a message and returns the focus, whereas a refusal here shows nothing, leaves the name
// empty and lets the focus move on.
TEST_F(ReplicaDialogTest, AFailingOriginCheckIsAbsorbed) {
  server.Answer("getVdFilialOigem", Reply::Refused(3, "Operador sem acesso à filial"));
  RunDialog([&](TfrmReplicaProdDesp& d) {
    TypeOrigin(d, "12");
    EXPECT_EQ(server.Calls("getVdFilialOigem").size(), 1u);
    EXPECT_TRUE(Messages().empty()) << fe.LogText();
    EXPECT_FALSE(fe.ProgressVisible());
    EXPECT_EQ(d.edtNmFilial->Text(), "");
    EXPECT_TRUE(d.rbtTodas->Focused()) << "the move goes on";
  });
}

TEST_F(ReplicaDialogTest, OriginSearchLoadsBeforeEveryListAndCopiesCodeThenName) {
  RunDialog([&](TfrmReplicaProdDesp& d) {
    // Row 1 is the second of the two rows offered, 0012 "Filial Doze". As with the other scripted
    // answers, the choice must be queued before the click that opens the list.
    fe.PickNext(1);
    UserInput::Click(*d.btnFilialOrigem);
    EXPECT_EQ(d.medCdFilial->Text(), "0012");
    EXPECT_EQ(d.edtNmFilial->Text(), "Filial Doze");
    fe.CancelNextPick();
    UserInput::Click(*d.btnFilialOrigem);
    EXPECT_EQ(d.medCdFilial->Text(), "0012") << "a cancelled list changes nothing";
    auto calls = server.Calls("GetFilialOrigem");
    // Two clicks make two calls although the second list was cancelled: the rows are fetched
    // afresh each time and not kept. That is also why the empty package set below takes effect at
    // the very next click.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, Strings({"0042", "T"}));
    EXPECT_EQ(calls[0].byRef, (std::vector<bool>{false, false}));
    ASSERT_EQ(fe.PickLists().size(), 2u);
    EXPECT_EQ(fe.PickLists()[0].rows.size(), 2u);
    EXPECT_EQ(fe.PickLists()[0].emptyText, "Não há Filiais a serem exibidas");
    EXPECT_TRUE(fe.LogLines("progress(").empty());

    server.Answer("GetFilialOrigem", Reply::Accepted(tests::support::PacoteFiliais({})));
    UserInput::Click(*d.btnFilialOrigem);
    // The text is the button's EmptyError. The log has not been cleared since the dialog opened,
    // so this also proves that the pick and the cancelled list gave no message.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"message(error,\"Não há Filiais a serem exibidas\")"}));
  });
}

// Follows one destination list through three outcomes: a pick writes it, and both a cancelled pick
// and a refused load leave it as it was. The origin goes out as "12" here, while the check on
// leaving the box sends "0012".
TEST_F(ReplicaDialogTest, DestinationPickSendsTheTypedOriginAndWritesTheList) {
  RunDialog([&](TfrmReplicaProdDesp& d) {
    UserInput::Click(*d.rbtLista);
    TypeOrigin(d, "12");
    UserInput::Click(*d.rbtLista);
    PickList(d);
    EXPECT_EQ(d.stListaFilDestino, "0001,0003");
    auto calls = server.Calls("GetListaFilial");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, Strings({"0042", "T", "T", "12"})) << "as typed, not normalised";
    EXPECT_EQ(calls[0].byRef, (std::vector<bool>(4, false)));
    EXPECT_EQ(fe.LogLines("multipick("), (std::vector<std::string>{"multipick(\"Lista de Filiais\",3)"}));

    fe.MultiPickNext(std::nullopt);
    UserInput::Click(*d.btnFilialDestino);
    EXPECT_EQ(d.stListaFilDestino, "0001,0003") << "a cancelled pick keeps the list";

    server.Answer("GetListaFilial", Reply::Refused(1, "Filial de origem inválida"));
    fe.ClearLog();
    // Click returns false when an error ends the command. The refusal comes before any list is
    // shown, so no pick needs to be queued for this click.
    EXPECT_FALSE(UserInput::Click(*d.btnFilialDestino));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"message(error,\"Filial de origem inválida\")"}));
    EXPECT_TRUE(fe.LogLines("multipick(").empty());
    EXPECT_EQ(d.stListaFilDestino, "0001,0003");
  });
}

// Confirm runs in a fixed order: check the origin, ask, call setReplica, show the result. The
// arguments are the origin box's text, the destination list, the action, then year, version and
// expense as the screen was opened with ("2009", "3", "101"), and last "0042".
TEST_F(ReplicaDialogTest, ConfirmAsksThenSendsSevenArguments) {
  struct Case {
    std::string action;  // radio clicked
    bool lista;
    std::string question;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"Replicar",
       false,
       "Deseja replicar os dados da Filial 12 referente ao ano 2009, versão 3 para as Filiais selecionadas?",
       {"12", "T", "REPLICAR", "2009", "3", "101", "0042"}},
      {"Replicar",
       true,
       "Deseja replicar os dados da Filial 12 referente ao ano 2009, versão 3 para as Filiais selecionadas?",
       {"12", "0001,0003", "REPLICAR", "2009", "3", "101", "0042"}},
      // No origin in the question, yet the box's text is sent.
      {"Apagar",
       false,
       "Deseja apagar os registros relacionados ao ano 2009 ,versão 3 das Filiais selecionadas?",
       {"12", "T", "DELETAR", "2009", "3", "101", "0042"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    RunDialog([&](TfrmReplicaProdDesp& d) {
      // The origin has to be typed before "Apagar" is clicked, because that radio disables the
      // box.
      TypeOrigin(d, "12");
      if (c.lista) {
        UserInput::Click(*d.rbtLista);
        PickList(d);
      }
      if (c.action == "Apagar") UserInput::Click(*d.rbtApagar);
      fe.ClearLog();
      // Leaving the box in TypeOrigin has already caused one origin check. Clearing here means
      // that the getVdFilialOigem found below is the one made by Confirm itself, which runs for
      // "Apagar" as well.
      server.ClearCalls();
      fe.AnswerNext(platform::ui::mrYes);
      UserInput::Click(*d.sbtConfirma);

      ASSERT_EQ(Questions().size(), 1u);
      const auto& q = fe.Dialogs().back();  // every dialog of the test so far
      EXPECT_EQ(q.text, c.question);
      EXPECT_EQ(q.type, platform::ui::mtConfirmation);
      EXPECT_EQ(q.buttons, (std::vector<platform::ui::MsgDlgBtn>{platform::ui::mbYes, platform::ui::mbNo}));
      EXPECT_EQ(q.helpContext, 0);

      // The check of the origin sent the normalised copy; the call the box.
      EXPECT_EQ(server.Methods(), (std::vector<std::string>{"getVdFilialOigem", "setReplica"}));
      EXPECT_EQ(server.Calls("getVdFilialOigem").at(0).args.at(1), Variant("0012"));
      auto call = server.Calls("setReplica").at(0);
      EXPECT_EQ(call.args, Strings(c.args));
      // List, action and expense (positions 1, 2 and 5) go by reference, so the server can write
      // to them; the origin, in position 0, goes by value.
      EXPECT_EQ(call.byRef, (std::vector<bool>{false, true, true, false, false, true, false}));
      // Comparing the whole log fixes the order as well as the content: each progress display is
      // hidden again before the question or the result box appears, so no box opens over a running
      // progress.
      EXPECT_EQ(fe.LogText(),
                "progress(6,\"\")\nprogress(hide)\n"
                "dialog(confirmation,\"" +
                    c.question +
                    "\")\n"
                    "progress(1,\" \")\nprogress(hide)\n"
                    "messagebox(\"Sucesso\",\"Replica de dados realizada com sucesso\",64)");
    });
  }
}

// The origin check comes before the question, so it is still made when the answer is No; the exact
// list of methods shows that nothing follows it.
TEST_F(ReplicaDialogTest, ConfirmAnsweredNoSendsNothing) {
  RunDialog([&](TfrmReplicaProdDesp& d) {
    fe.AnswerNext(platform::ui::mrNo);
    UserInput::Click(*d.sbtConfirma);
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(server.Methods(), (std::vector<std::string>{"getVdFilialOigem"}));
    EXPECT_TRUE(Boxes().empty());
  });
}

// The reply is compared exactly: other letter case, a trailing blank, an empty string, a null or a
// number all end without a box. The action sent plays no part, as "DEL_OK" reports a deletion even
// though "REPLICAR" was asked for.
TEST_F(ReplicaDialogTest, TheReplyAlonePicksTheMessage) {
  const std::string ok = "messagebox(\"Sucesso\",\"Replica de dados realizada com sucesso\",64)";
  const std::string del = "messagebox(\"Sucesso\",\"Dados apagados com sucesso\",64)";
  const std::string empty =
      "messagebox(\"Dados não Encontrados\",\"A filial de origem selecionada não possui dados para serem "
      "replicados\",16)";
  struct Case {
    Variant reply;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"REP_OK", {ok}},          {"DEL_OK", {del}},  // a deletion's answer to a replication
      {"ORIGEM_VAZIA", {empty}}, {"rep_ok", {}},    {"REP_OK ", {}}, {"Del_Ok", {}},
      {"ORIGEM_VAZIA ", {}},     {"", {}},          {Variant(), {}}, {Variant(1), {}},
  };
  RunDialog([&](TfrmReplicaProdDesp& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reply.debugString());
      server.Answer("setReplica", Reply::Value(c.reply));
      // The "ORIGEM_VAZIA" case leaves the focus in the origin box, which would make the focus
      // check of the next case fail. The move comes before ClearLog because leaving the box runs
      // the origin check and logs its progress.
      UserInput::Focus(*d.rbtTodas);
      fe.ClearLog();
      fe.AnswerNext(platform::ui::mrYes);
      UserInput::Click(*d.sbtConfirma);
      EXPECT_EQ(Boxes(), c.boxes);
      EXPECT_TRUE(Messages().empty());
      EXPECT_FALSE(fe.ProgressVisible());
      // "ORIGEM_VAZIA" sends the focus to the origin box; nothing else moves it.
      EXPECT_EQ(d.medCdFilial->Focused(), c.reply == Variant("ORIGEM_VAZIA"));
    }
    // The calls are never cleared inside the loop, so they add up to ten for the ten cases. The
    // log is cleared for each case, so only the last question is left to count.
    EXPECT_EQ(server.Calls("setReplica").size(), cases.size()) << "each Confirm calls again";
    EXPECT_EQ(Questions().size(), 1u);
  });
}

// The origin is checked before the list: with both missing, only the origin's message appears. An
// empty box is refused without asking the server, and "99" only after one look-up.
TEST_F(ReplicaDialogTest, ConfirmEndsAtAFailedOriginCheck) {
  struct Case {
    std::string typed;
    std::string message;
    std::size_t lookups;
  };
  const std::vector<Case> cases = {
      {"", "message(error,\"Filial deve ser informada\")", 0},
      {"99", "message(error,\"Filial não encontrada\")", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("origin: '" + c.typed + "'");
    RunDialog([&](TfrmReplicaProdDesp& d) {
      UserInput::Click(*d.rbtLista);  // no list either: only the origin's message shows
      UserInput::Focus(*d.medCdFilial);
      UserInput::SetText(*d.medCdFilial, c.typed);
      // Leaving the box already reports "99" once and sends the focus back. The log and calls are
      // cleared afterwards so that the single message and look-up counted below belong to Confirm.
      UserInput::Focus(*d.rbtTodas);
      fe.ClearLog();
      server.ClearCalls();
      UserInput::Click(*d.sbtConfirma);
      EXPECT_EQ(Messages(), (std::vector<std::string>{c.message}));
      EXPECT_TRUE(d.medCdFilial->Focused());
      EXPECT_TRUE(Questions().empty());
      EXPECT_EQ(server.Calls("getVdFilialOigem").size(), c.lookups);
      EXPECT_TRUE(server.Calls("setReplica").empty());
    });
  }
  // A look-up that fails refuses nothing: the check absorbs it silently,
  // the question is asked and the server judges the origin when the action
  // is sent (here it reports the failure), so Confirm never ends without a
  // word.
  server.Answer("getVdFilialOigem", Reply::Error(-32603, "falha interna"));
  server.Answer("setReplica", Reply::Error(-32603, "Servidor indisponível."));
  RunDialog([&](TfrmReplicaProdDesp& d) {
    fe.AnswerNext(platform::ui::mrYes);
    UserInput::Click(*d.sbtConfirma);
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(server.Calls("setReplica").size(), 1u);
    // The exact match shows that "falha interna" from the look-up never reaches the user; the one
    // message comes from setReplica.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"message(error,\"Servidor indisponível.\")"}));
    EXPECT_FALSE(fe.ProgressVisible());
  });
}

// A refusal leaves the dialog usable: once a list is picked, the same dialog confirms normally.
// The setReplica count of 1 at the end covers both attempts, as the calls are not cleared in
// between.
TEST_F(ReplicaDialogTest, ConfirmUnderListNeedsAPickedList) {
  RunDialog([&](TfrmReplicaProdDesp& d) {
    UserInput::Click(*d.rbtTodas);
    UserInput::Click(*d.rbtLista);  // "T" of "Todas" counts as no list
    fe.ClearLog();
    EXPECT_FALSE(UserInput::Click(*d.sbtConfirma)) << "the command is ended";
    EXPECT_EQ(Messages(), (std::vector<std::string>{"message(error,\"Lista de Filiais deve ser informada\")"}));
    EXPECT_TRUE(d.rbtLista->Focused());
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(server.Calls("setReplica").empty());

    PickList(d);
    fe.ClearLog();
    fe.AnswerNext(platform::ui::mrYes);
    UserInput::Click(*d.sbtConfirma);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(server.Calls("setReplica").size(), 1u);
    EXPECT_EQ(server.Calls("setReplica")[0].args.at(1), Variant("0001,0003"));
  });
}

// The progress display must be hidden on the failure path too, hence the check that the last
// progress line is a hide. Action and list keep their values, so the user can try again from the
// same state.
TEST_F(ReplicaDialogTest, AFailedReplicationIsReportedAndTheDialogStays) {
  server.Answer("setReplica", Reply::Error(-32003, "Operador sem acesso à filial 0003"));
  RunDialog([&](TfrmReplicaProdDesp& d) {
    fe.AnswerNext(platform::ui::mrYes);
    EXPECT_FALSE(UserInput::Click(*d.sbtConfirma));
    EXPECT_FALSE(fe.ProgressVisible());
    EXPECT_EQ(fe.LogLines("progress(").back(), "progress(hide)");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("Operador sem acesso à filial 0003"), std::string::npos);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(d.GetModalResult(), platform::ui::mrNone) << "the dialog stays open";
    EXPECT_EQ(d.stAcao, "REPLICAR");
    EXPECT_EQ(d.stListaFilDestino, "T");
  });
}

// WithRef counts arguments from 0: 1 is the destination list and 5 the expense. The list goes from
// "T" to "0002", and the expense, a variable of the screen's own unit, from "101" to "102". The
// origin is passed by value, so its box keeps "0001".
TEST_F(ReplicaDialogTest, ValuesTheServerWritesBackReplaceTheVariables) {
  server.Answer("setReplica", Reply::Value("REP_OK").WithRef(1, "0002").WithRef(5, "102"));
  RunDialog([&](TfrmReplicaProdDesp& d) {
    fe.AnswerNext(platform::ui::mrYes);
    UserInput::Click(*d.sbtConfirma);
    EXPECT_EQ(d.stListaFilDestino, "0002");
    EXPECT_EQ(Cli_Brv10395::stCDDESPPREV, "102");
    EXPECT_EQ(d.medCdFilial->Text(), "0001");
  });
}

// The flag decides between reuse and a new dialog. The close box leaves it set, so the next
// opening shows the same object with its radios and list intact; Cancel clears it, so the opening
// after that builds a dialog with the defaults.
TEST_F(ReplicaDialogTest, ReusedWhileTheFlagIsSetAndBuiltAnewAfterCancel) {
  WithScreen([&](TfrmProdDesp&) {
    TfrmReplicaProdDesp* first = nullptr;
    OpenDialog([&](TfrmReplicaProdDesp& d) {
      // Kept only to compare addresses. Cancel releases this dialog, so the pointer must not be
      // used after that.
      first = &d;
      UserInput::Click(*d.rbtApagar);
      UserInput::Click(*d.rbtLista);
      PickList(d);
    });  // closed by its close box: the flag stays
    EXPECT_TRUE(Cli_Brv10396::boIdCriado);
    EXPECT_EQ(Cli_Brv10396::frmReplicaProdDesp, first);

    OpenDialog([&](TfrmReplicaProdDesp& d) {
      EXPECT_EQ(&d, first);
      EXPECT_TRUE(d.rbtApagar->Checked());
      EXPECT_TRUE(d.rbtLista->Checked());
      EXPECT_EQ(d.stAcao, "DELETAR");
      EXPECT_EQ(d.stListaFilDestino, "0001,0003");
      UserInput::Click(*d.sbtCancel);
      EXPECT_EQ(d.GetModalResult(), platform::ui::mrCancel);
    });
    EXPECT_FALSE(Cli_Brv10396::boIdCriado);
    // Cancel reloaded the screen: load with "GET", latest version.
    EXPECT_EQ(server.Methods(), (std::vector<std::string>{"GetProdDesp", "GetMaiorVersao"}));
    EXPECT_EQ(server.Calls("GetProdDesp").at(0).args.at(6), Variant("GET"));

    OpenDialog([&](TfrmReplicaProdDesp& d) {
      EXPECT_TRUE(d.rbtReplicar->Checked());
      EXPECT_TRUE(d.rbtTodas->Checked());
      EXPECT_EQ(d.stAcao, "REPLICAR");
      EXPECT_EQ(d.stListaFilDestino, "T");
      EXPECT_FALSE(d.btnFilialDestino->Enabled());
    });
    EXPECT_TRUE(Cli_Brv10396::boIdCriado);
    int dialogs = 0;
    // Each comparison adds 0 or 1. If the cancelled dialog were still held, both it and the new
    // one would match and the count would be 2.
    for (Form* f : app().Forms()) dialogs += f->Name() == "frmReplicaProdDesp";
    EXPECT_EQ(dialogs, 1) << "the cancelled dialog was released";
  });
}

// Calls the button's handler directly. The modal handler only compares the form with the unit's
// variable, which is read when the dialog comes up and not when the handler is queued; the front
// end then closes the dialog, giving the "closed" line.
TEST_F(ReplicaDialogTest, TheScreensReplicarCommandOpensTheDialog) {
  WithScreen([&](TfrmProdDesp& tela) {
    fe.OnModalNext([&](Form& f) { EXPECT_EQ(&f, Cli_Brv10396::frmReplicaProdDesp); });
    tela.btnReplicarClick(*tela.btnReplicar);
    EXPECT_EQ(fe.LogLines("modal(frmReplicaProdDesp"),
              (std::vector<std::string>{"modal(frmReplicaProdDesp,shown)", "modal(frmReplicaProdDesp,closed)"}));
  });
}

}  // namespace
