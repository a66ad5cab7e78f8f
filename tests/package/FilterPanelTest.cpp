// The filter panel of the standalone screen: key filters, pick lists,
// validation of version and branch with the server's answers written back,
// the product list closed inside the panel and reloaded on leaving it.

#include <gmock/gmock.h>

#include "ScreenFixture.h"
#include "platform/ui/UserInput.h"

namespace screentest {
namespace {

namespace ui = platform::ui;
using testing::HasSubstr;
using ui::UserInput;

// Each test opens the screen with a caller that gives standalone mode, where the year, version and
// branch boxes are enabled. Most checks follow focus moves: entering the panel closes the product
// list, and leaving it validates the boxes and reloads the list.
class FilterPanelTest : public ScreenFixture {
 protected:
  // A caller other than "BRV10000" gives standalone mode, and one other than "KTX32000" keeps
  // activation from moving the focus to the branch box. The tests therefore start with the focus
  // in the grid and the list open.
  static constexpr const char* kAvulso = "ORIGEM";
  // A null active control becomes "(none)", so a failed comparison prints readable text instead of
  // dereferencing null.
  static std::string Foco(const TfrmProdDesp& f) { return f.ActiveControl() ? f.ActiveControl()->Name() : "(none)"; }
};

// The OnKeyPress handlers take the key by reference and reject it by setting it to 0, so a key
// passes when it is still nonzero afterwards.
TEST_F(FilterPanelTest, KeyFiltersOfTheYearAndVersionBoxes) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    struct Case {
      char32_t key;
      bool ano, versao;  // passes the year / version filter
    };
    // The year filter drops only the comma, e, E, plus and minus of these keys, so a dot or a
    // letter such as 'a' gets through. The version filter passes digits and the control keys 8, 9
    // and 27, but drops 13 and the space.
    const Case cases[] = {{U',', false, false}, {U'e', false, false}, {U'E', false, false}, {U'+', false, false},
                          {U'-', false, false}, {U'.', true, false},  {U'a', true, false},  {U'7', true, true},
                          {U'0', true, true},   {8, true, true},      {9, true, true},      {27, true, true},
                          {13, true, false},    {U' ', true, false}};
    for (const Case& c : cases) {
      char32_t k = c.key;
      f.speAno->OnKeyPress(*f.speAno, k);
      EXPECT_EQ(k != 0, c.ano) << "year box, key " << static_cast<int>(c.key);
      // The first handler may have zeroed k, so the key is loaded again before the second box sees
      // it.
      k = c.key;
      f.edtVersao->OnKeyPress(*f.edtVersao, k);
      EXPECT_EQ(k != 0, c.versao) << "version box, key " << static_cast<int>(c.key);
    }
    // Typed: the spin box would take "-" in front; the filter drops it.
    UserInput::SetText(*f.speAno, "");
    // The filter takes out '-', ',', 'e' and '+', which leaves 2, 0, 1, 0.
    UserInput::Type(*f.speAno, "-2,0e1+0");
    EXPECT_EQ(f.speAno->Text(), "2010");
    UserInput::SetText(*f.edtVersao, "");
    // Only '1' and '2' survive; the letter, the dot, the minus and the carriage return are
    // dropped.
    UserInput::Type(*f.edtVersao, "1a.-2\r");
    EXPECT_EQ(f.edtVersao->Text(), "12");
    UserInput::Key(*f.edtVersao, ui::KeyStroke::Of(ui::Key::Backspace));
    EXPECT_EQ(f.edtVersao->Text(), "1");
  });
}

TEST_F(FilterPanelTest, EnteringThePanelClosesTheListAndLeavingItReloads) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    ASSERT_TRUE(f.cdsProdDesp->Active());
    UserInput::SetText(*f.medCdFilial, "0001");  // takes the focus: enters the panel
    EXPECT_FALSE(f.cdsProdDesp->Active());
    // Closed list: the commands of an empty list.
    EXPECT_EQ(Habilitados(f), "mnuVerificar btnReplicar sbtAtualizaGrade");
    // This move stays inside the panel but leaves the branch box, which runs that box's own branch
    // query. Clearing the calls after it leaves only those caused by leaving the panel.
    UserInput::Focus(*f.speAno);
    server.ClearCalls();
    EXPECT_TRUE(UserInput::Focus(*f.dbgPadrao));
    // Leaving checks the version, sent as the integer 3, then the branch, and only then loads.
    // Year, version and branch go by value from the boxes; the arguments marked & go by reference.
    // The sequence number is empty, as in later standalone loads.
    EXPECT_EQ(Chamadas(),
              "GetVersao(\"2009\",3,\"\") getPesqFilial(\"0001\",\"T\") "
              "GetProdDesp(\"2009\",\"3\",\"0001\",&\"Matriz\",&\"\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2009\")");
    EXPECT_TRUE(f.cdsProdDesp->Active());
    EXPECT_EQ(Foco(f), "dbgPadrao");
    EXPECT_EQ(Habilitados(f),
              "mnuAlterar mnuExcluir mnuProcurar mnuVerificar btnRedefinir btnReplicar sbtAtualizaGrade");
  });
}

TEST_F(FilterPanelTest, LeavingFromTheBranchBoxQueriesTheBranchTwiceAndWritesBackTheServersForms) {
  // The server keeps codes in upper case and versions without zeros in front.
  Responder("getPesqFilial", [](const std::vector<Variant>& args) {
    std::string code = args.at(0).toString();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return Reply::Accepted(PacoteFiliais({{code, "Filial " + code}}));
  });
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    UserInput::SetText(*f.edtVersao, "03");
    UserInput::SetText(*f.medCdFilial, "ab");
    server.ClearCalls();
    EXPECT_TRUE(UserInput::Focus(*f.dbgPadrao));
    // The first query is the branch box's own exit, with "ab" already padded to "00ab"; its answer
    // puts "00AB" in the box. The panel's exit then checks the version and queries the branch
    // again, now with the written-back code.
    EXPECT_EQ(Chamadas(),
              "getPesqFilial(\"00ab\",\"T\") GetVersao(\"2009\",3,\"\") getPesqFilial(\"00AB\",\"T\") "
              "GetProdDesp(\"2009\",\"3\",\"00AB\",&\"Matriz\",&\"\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2009\")");
    EXPECT_EQ(f.medCdFilial->Text(), "00AB");
    // "03" was sent as the number 3, and the box ends up with "3".
    EXPECT_EQ(f.edtVersao->Text(), "3");
  });
}

TEST_F(FilterPanelTest, LeavingOnlyTheBranchBoxEmptyIsAcceptedLeavingThePanelIsNot) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    UserInput::Focus(*f.medCdFilial);
    server.ClearCalls();
    fe.ClearLog();
    // The year box is in the same panel, so only the branch box is left. An empty branch passes
    // here without a call or a message.
    EXPECT_TRUE(UserInput::Focus(*f.speAno));
    EXPECT_EQ(Metodos(), "");
    EXPECT_EQ(Log("message("), "");

    EXPECT_FALSE(UserInput::Focus(*f.dbgPadrao));
    EXPECT_EQ(Log("message("), "message(error,\"Filial deve ser informada.\")");
    // The focus was in the year box before the refused move; the failure puts it in the box at
    // fault instead.
    EXPECT_EQ(Foco(f), "medCdFilial");
    // The version was checked with the server first; the empty branch is then refused without a
    // query.
    EXPECT_EQ(Metodos(), "GetVersao");
    EXPECT_FALSE(f.cdsProdDesp->Active());
  });
}

TEST_F(FilterPanelTest, TheVersionIsCheckedFirstAndEachFailureKeepsTheFocusInItsBox) {
  struct Case {
    const char* what;
    const char* versao;
    const char* filial;
    const char* message;
    const char* focus;
    const char* methods;
    const char* boxAfter;  // the text of the box at fault afterwards
    const char* commands;  // as the rule left them when the list closed
  };
  // The list closes with the case's version in the box. With 3, the latest version, the grid
  // update button stays enabled; with an empty box or 7 it does not.
  const char* latest = "mnuVerificar btnReplicar sbtAtualizaGrade";
  const char* notLatest = "mnuVerificar btnReplicar";
  // Both boxes are wrong in the first three rows, so their message shows that the version comes
  // first. In the last two the version is valid and the branch is reached: "99" is padded to
  // "0099" before the query, while blanks count as empty and stay as they are.
  const Case cases[] = {
      {"both empty", "", "", "Versão deve ser informada", "edtVersao", "", "", notLatest},
      {"version empty, branch unknown", "", "99", "Versão deve ser informada", "edtVersao", "", "", notLatest},
      {"unknown version, unknown branch", "7", "99", "Versão não cadastrada.", "edtVersao", "GetVersao", "7",
       notLatest},
      {"branch unknown", "3", "99", "Filial não encontrada", "medCdFilial", "GetVersao getPesqFilial", "0099",
       latest},
      {"branch of blanks", "3", "  ", "Filial deve ser informada.", "medCdFilial", "GetVersao", "  ", latest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
      // Setting the control directly does not move the focus, so both texts are in place before
      // the next focus move enters the panel and closes the list.
      f.edtVersao->SetText(c.versao);
      f.medCdFilial->SetText(c.filial);
      UserInput::Focus(*f.speAno);
      server.ClearCalls();
      fe.ClearLog();
      EXPECT_FALSE(UserInput::Focus(*f.dbgPadrao));
      EXPECT_EQ(Log("message("), std::string("message(error,\"") + c.message + "\")");
      EXPECT_EQ(Foco(f), c.focus);
      EXPECT_EQ(Metodos(), c.methods);
      // The two boxes have different pointer types, so both are cast to the common base for the
      // conditional expression.
      const ui::Control* box = std::string(c.focus) == "edtVersao" ? static_cast<ui::Control*>(f.edtVersao)
                                                                   : static_cast<ui::Control*>(f.medCdFilial);
      EXPECT_EQ(box->Text(), c.boxAfter);
      EXPECT_FALSE(f.cdsProdDesp->Active());
      EXPECT_EQ(Habilitados(f), c.commands);
    });
  }
}

TEST_F(FilterPanelTest, AVersionTextBeyondA32BitIntegerEndsTheExitBeforeAnyCall) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    f.medCdFilial->SetText("0001");
    UserInput::SetText(*f.edtVersao, "99999999999");
    server.ClearCalls();
    fe.ClearLog();
    EXPECT_FALSE(UserInput::Focus(*f.dbgPadrao));
    // Only the offending text is looked for, not the full wording. The value is above 2147483647,
    // the largest 32-bit signed integer.
    EXPECT_THAT(Log("message("), HasSubstr("99999999999"));
    EXPECT_EQ(Metodos(), "");
    EXPECT_FALSE(f.cdsProdDesp->Active());
  });
}

TEST_F(FilterPanelTest, BranchPickListPutsThePickedCodeInTheBoxAndTheFocusThere) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.PickNext(1);
    EXPECT_TRUE(UserInput::Click(*f.btnPesqFilial));
    // The pick list sends "T" where the exit check sends a branch code.
    EXPECT_EQ(Chamadas(), "getPesqFilial(\"T\",\"T\")");
    ASSERT_EQ(fe.PickLists().size(), 1u);
    EXPECT_EQ(fe.PickLists()[0].title, "Filial");
    EXPECT_EQ(fe.PickLists()[0].emptyText, "Não há filial cadastrada.");
    EXPECT_EQ(fe.PickLists()[0].columns.at(0).title, "Código");
    EXPECT_EQ(fe.PickLists()[0].columns.at(1).title, "Nome");
    EXPECT_EQ(f.medCdFilial->Text(), "0012");
    EXPECT_EQ(Foco(f), "medCdFilial");
    EXPECT_FALSE(f.cdsProdDesp->Active());  // the focus entered the panel

    // Cancelled: nothing changes.
    UserInput::Focus(*f.speAno);
    // The focus was moved to the year box first, so finding it there afterwards shows that a
    // cancelled pick does not send it to the branch box.
    fe.CancelNextPick();
    EXPECT_TRUE(UserInput::Click(*f.btnPesqFilial));
    EXPECT_EQ(f.medCdFilial->Text(), "0012");
    EXPECT_EQ(Foco(f), "speAno");
  });
}

TEST_F(FilterPanelTest, VersionPickListSendsTheYearAsItIsAndLeavesTheFocus) {
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    f.speAno->SetText("");
    server.ClearCalls();
    fe.PickNext(0);
    EXPECT_TRUE(UserInput::Click(*f.btnPesqVersao));
    // The emptied year goes out as an empty string, with version 0 and "T", where the exit check
    // sends the version number and an empty string.
    EXPECT_EQ(Chamadas(), "GetVersao(\"\",0,\"T\")");
    ASSERT_EQ(fe.PickLists().size(), 1u);
    EXPECT_EQ(fe.PickLists()[0].title, "Versão");
    EXPECT_EQ(fe.PickLists()[0].emptyText, "Não há versão cadastrada.");
    EXPECT_EQ(fe.PickLists()[0].columns.size(), 2u);  // year and version; the rest hidden
    EXPECT_EQ(f.edtVersao->Text(), "1");
    // Unlike the branch pick, this one does not enter the panel, so the list stays open.
    EXPECT_EQ(Foco(f), "dbgPadrao");
    EXPECT_TRUE(f.cdsProdDesp->Active());
  });
}

TEST_F(FilterPanelTest, AnEmptyVersionListShowsItsText) {
  dados.versoes.clear();
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    fe.ClearLog();
    UserInput::Click(*f.btnPesqVersao);
    // With no rows the empty text comes as an error message and no pick list is shown; the version
    // box keeps its value.
    EXPECT_EQ(Log("message("), "message(error,\"Não há versão cadastrada.\")");
    EXPECT_EQ(Log("picklist("), "");
    EXPECT_EQ(f.edtVersao->Text(), "3");
  });
}

TEST_F(FilterPanelTest, AFailedPickListCallPutsTheFocusInItsBoxAndReportsTheError) {
  // Opening the screen calls neither of these two methods, so both failures are still waiting when
  // the buttons are clicked.
  server.Answer("getPesqFilial", Reply::Refused(3, "Acesso negado"));
  server.Answer("GetVersao", Reply::Error(-32603, "falha interna do servidor"));
  Abrir({.tela = kAvulso}, [&](TfrmProdDesp& f) {
    fe.ClearLog();
    EXPECT_FALSE(UserInput::Click(*f.btnPesqVersao));
    EXPECT_EQ(Foco(f), "edtVersao");
    EXPECT_FALSE(UserInput::Click(*f.btnPesqFilial));
    EXPECT_EQ(Foco(f), "medCdFilial");
    // The messages follow the order of the clicks, version first. A refusal and a call error are
    // both reported by their text alone, without the code.
    EXPECT_EQ(Log("message("), "message(error,\"falha interna do servidor\") | message(error,\"Acesso negado\")");
  });
}

}  // namespace
}  // namespace screentest
