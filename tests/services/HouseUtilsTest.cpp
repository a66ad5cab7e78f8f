// The catalogue and the utility functions: Msg, Ajusta, EmptyString, iif,
// MensErro, the progress window, DBPict, DestroiColuna and the settings.

#include <cstdlib>
#include <stdexcept>

#include "HouseFixture.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "services/HouseUtils.h"
#include "services/ProgressWindowScope.h"
#include "services/Settings.h"
#include "services/TDBPicture.h"
#include "services/TMessages.h"

using namespace services;
using platform::data::Variant;
using platform::ui::app;

namespace {

using Utilities = housetest::HouseFixture;

// Runs the text helpers on literal values, and the calls that reach the user interface on the
// house fixture, where the scripted front end logs what would have been shown. Those tests act
// first and then compare the whole log text, so an extra or missing window call fails as surely as
// a wrong text. The fixture resets the application around each test and closes progress calls left
// open. The settings object is shared by the process, so its test resets it at both ends.
TEST(TMessagesTest, TextsByKeyMissingKeysAreEmpty) {
  TMessages msg;
  // The key ends at the first bar, so "Pipe|a|b" gives "a|b". An entry without a bar has an empty
  // text, and of two entries with one key the first wins.
  msg.Lines = {"Excl|Confirma exclusão?",
               "Grava|Confirma a atualização dos valores mensais para esta despesa ?",
               "Filial|Filial",
               "Pipe|a|b",
               "Vazio",
               "Excl|second line with the same key"};
  EXPECT_EQ(msg.Msg("Excl"), "Confirma exclusão?");
  EXPECT_EQ(msg.Msg("Grava"), "Confirma a atualização dos valores mensais para esta despesa ?");
  EXPECT_EQ(msg.Msg("Pipe"), "a|b");
  EXPECT_EQ(msg.Msg("Vazio"), "");
  // Missing keys, a prefix of a key, a different case: "" and no failure.
  EXPECT_EQ(msg.Msg("Dados"), "");
  EXPECT_EQ(msg.Msg("Fil"), "");
  EXPECT_EQ(msg.Msg("excl"), "");
  EXPECT_EQ(msg.Msg(""), "");
  // "Dados" gave an empty text just above, so a lookup has to see lines added after earlier
  // lookups. The trailing blanks belong to the text and must not be trimmed.
  msg.AddLine("Dados|Carregando dados...  ");
  EXPECT_EQ(msg.Msg("Dados"), "Carregando dados...  ");
}

TEST(AjustaTest, TrimsThenPadsWithZeros) {
  struct Case {
    const char* in;
    int width;
    const char* out;
  };
  // Blanks go first, then zeros fill up to the width: "  7 " becomes "7" and then "0007". The
  // width is a minimum, so "12345" is not cut to four. Blank input stays empty instead of turning
  // into "0000", which would look like a real code.
  const Case cases[] = {{"12", 4, "0012"},       {"  7 ", 4, "0007"}, {"0001", 4, "0001"}, {"12345", 4, "12345"},
                        {" 12345 ", 4, "12345"}, {"", 4, ""},         {"   ", 4, ""},      {"A1", 4, "00A1"},
                        {"\t3\n", 2, "03"},      {"9", 1, "9"}};
  // The quotes around the input make blanks visible in a failure report.
  for (const Case& c : cases) EXPECT_EQ(Ajusta(c.in, c.width), c.out) << '"' << c.in << '"';
}

TEST(EmptyStringTest, EmptyAndBlankTexts) {
  EXPECT_TRUE(EmptyString(""));
  EXPECT_TRUE(EmptyString("   "));
  EXPECT_TRUE(EmptyString(" \t\r\n"));
  EXPECT_FALSE(EmptyString("0"));
  EXPECT_FALSE(EmptyString("  a "));
  // A letter outside ASCII must not be taken for a blank by a test that looks at single bytes.
  EXPECT_FALSE(EmptyString("ã"));
}

TEST(IifTest, PicksByCondition) {
  EXPECT_EQ(iif(true, Variant("001"), Variant("")), Variant("001"));
  EXPECT_EQ(iif(false, Variant("001"), Variant("")), Variant(""));
  // The result takes the type of the chosen side: an empty Variant stays empty and does not become
  // the number 0.
  EXPECT_EQ(iif(false, Variant(1), Variant()), Variant());
}

TEST(DBPictTest, ProductMaskAndPicture) {
  // Pins the numeric value, so putting another enumerator ahead of ptProduto fails here.
  EXPECT_EQ(static_cast<int>(ptProduto), 0);
  EXPECT_EQ(DBPict(ptProduto), "9.99.999;1;_");
  TDBPicture picture(DBPict(ptProduto));
  EXPECT_EQ(picture.Mask(), "9.99.999;1;_");
  // The value already carries its dots and fills the eight places of 9.99.999, so formatting must
  // not insert a second set.
  EXPECT_EQ(picture.Format("1.01.001"), "1.01.001");
  // A value longer than the mask is shown unchanged.
  EXPECT_EQ(picture.Format("1.01.001.0001"), "1.01.001.0001");
  EXPECT_EQ(TDBPicture("").Format("abc"), "abc");
}

TEST_F(Utilities, MensErroTrueEndsTheActionFalseReturns) {
  int reached = 0;
  // With true, MensErro leaves the lambda before the increment, and Dispatch reports the aborted
  // action by returning false.
  EXPECT_FALSE(app().Dispatch([&] {
    MensErro("Filial deve ser informada.", true);
    ++reached;
  }));
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(fe.LogText(), "message(error,\"Filial deve ser informada.\")");
  // Without this the second comparison would also see the first message.
  fe.ClearLog();
  EXPECT_TRUE(app().Dispatch([&] {
    MensErro("Filial não encontrada", false);
    ++reached;
  }));
  EXPECT_EQ(reached, 1);
  // One message each: the silent abort adds no report of its own.
  EXPECT_EQ(fe.LogText(), "message(error,\"Filial não encontrada\")");
}

TEST_F(Utilities, ProgressWindowCallsPairAndNest) {
  // The depth runs 1, 2, 1, 0 and stays 0 after the unpaired call. A negative depth would make the
  // next ActiveShowAvi fail to show the window.
  ActiveShowAvi(nullptr, 1);
  EXPECT_TRUE(fe.ProgressVisible());
  ActiveShowAvi(nullptr, 6, "Dados");
  DeactiveShowAvi();
  EXPECT_TRUE(fe.ProgressVisible()) << "the outer call still holds the window";
  EXPECT_EQ(ShowAviDepth(), 1);
  DeactiveShowAvi();
  EXPECT_FALSE(fe.ProgressVisible());
  DeactiveShowAvi();  // unpaired: nothing
  EXPECT_EQ(ShowAviDepth(), 0);
  // Closing the inner call logs nothing, neither a hide nor the outer text again; only the step
  // from 1 to 0 hides the window.
  EXPECT_EQ(fe.LogText(), "progress(1,\"\")\nprogress(6,\"Dados\")\nprogress(hide)");
}

TEST_F(Utilities, ProgressWindowScopeClosesOnReturnAndOnAnExceptionThatGoesOn) {
  {
    ProgressWindowScope outer(nullptr, 1);
    EXPECT_EQ(ShowAviDepth(), 1);
    // The inner scope is destroyed while the exception unwinds, before EXPECT_THROW catches it, so
    // the depth is back at 1 when the next check runs.
    EXPECT_THROW(
        {
          ProgressWindowScope inner(nullptr, 6, "Dados");
          EXPECT_EQ(ShowAviDepth(), 2);
          throw std::runtime_error("servidor caiu");
        },
        std::runtime_error);
    EXPECT_EQ(ShowAviDepth(), 1) << "the failed scope closed its call only";
    EXPECT_TRUE(fe.ProgressVisible());
  }
  EXPECT_EQ(ShowAviDepth(), 0);
  EXPECT_FALSE(fe.ProgressVisible());
  EXPECT_EQ(fe.LogText(), "progress(1,\"\")\nprogress(6,\"Dados\")\nprogress(hide)");
}

TEST_F(Utilities, DestroiColunaRemovesOnlyTheBoundColumn) {
  platform::ui::Form form("frmGrid");
  auto* grid = form.Create<platform::ui::DataGrid>(nullptr, "dbgPadrao");
  for (const char* f : {"CDARVPROD", "NMPRODUTO", "VRORCAMENTOJAN"}) {
    platform::ui::GridColumn c;
    c.fieldName = f;
    grid->AddColumn(c);
  }
  DestroiColuna(*grid, "VRORCAMENTOJAN");
  DestroiColuna(*grid, "VRORCAMENTOFEV");  // not there: nothing
  // An ASSERT, because the next lines index the columns and must not run on a shorter list.
  ASSERT_EQ(grid->Columns().size(), 2u);
  EXPECT_EQ(grid->Columns()[0].fieldName, "CDARVPROD");
  EXPECT_EQ(grid->Columns()[1].fieldName, "NMPRODUTO");
}

TEST(SettingsFunctionsTest, ReadTheSettings) {
  Settings& s = Settings::Instance();
  s.Reset();
  s.SetHost("10.0.0.7");
  s.SetPort(7999);
  s.SetOperator("OPER1");
  EXPECT_EQ(WebURL(), "10.0.0.7");
  EXPECT_EQ(WebPort(), 7999);
  EXPECT_EQ(Operador(), "OPER1");
  s.Reset();
}

}  // namespace
