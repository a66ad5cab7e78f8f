// The status line and the timers under it, on a clock the test moves: a
// brief text goes at its time, a failure stays until a success, one
// action's saves are one message, a timer of a line destroyed never runs.

#include "platform/ui/StatusLine.h"

#include <regex>

#include "UiFixture.h"
#include "platform/ui/Form.h"

namespace {

using platform::ui::app;
using platform::ui::Form;
using platform::ui::StatusLine;
using platform::ui::Timers;

class StatusLineTest : public uitest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    app().GetTimers().SetClock([this] { return now; });
    form = app().CreateForm<Form>("frmTeste");
    line = form->Create<StatusLine>(nullptr, "stbMensagem");
  }
  void TearDown() override {
    UiFixture::TearDown();
    app().GetTimers().SetClock({});
  }
  // Moves the clock and runs what is due, as a front end's loop does.
  void Pass(std::chrono::milliseconds d) {
    now += d;
    app().GetTimers().RunDue();
  }
  std::string Shown() const { return line->Visible() ? line->Text() : "<hidden:" + line->Text() + ">"; }

  Timers::Clock::time_point now = Timers::Clock::time_point(std::chrono::hours(1));
  Form* form = nullptr;
  StatusLine* line = nullptr;
};

TEST_F(StatusLineTest, ABriefTextGoesAtItsTimeAndAFailureStaysUntilASuccess) {
  using std::chrono::milliseconds;
  EXPECT_EQ(Shown(), "<hidden:>");
  EXPECT_EQ(StatusLine::Of(*form), line);
  line->Saved(3);
  EXPECT_EQ(Shown(), "3 linhas gravadas");
  Pass(StatusLine::kShownFor - milliseconds(1));
  EXPECT_EQ(Shown(), "3 linhas gravadas");
  line->Saved(2);  // a newer text starts its own time
  Pass(milliseconds(2));
  EXPECT_EQ(Shown(), "2 linhas gravadas");
  Pass(StatusLine::kShownFor);
  EXPECT_EQ(Shown(), "<hidden:>");

  line->SaveFailed("Valor fora do limite.\nmais detalhes");
  const std::string failed = Shown();
  EXPECT_TRUE(
      std::regex_match(failed, std::regex("Valores não gravados \\(\\d\\d:\\d\\d\\): Valor fora do limite\\.")))
      << failed;
  Pass(StatusLine::kShownFor * 10);
  EXPECT_EQ(Shown(), failed);
  line->Saved(1);
  EXPECT_TRUE(std::regex_match(Shown(), std::regex("Valores gravados às \\d\\d:\\d\\d"))) << Shown();
  Pass(StatusLine::kShownFor);
  EXPECT_EQ(Shown(), "<hidden:>");
  EXPECT_EQ(StatusLine::SavedAt(9, 5), "Valores gravados às 09:05");
}

TEST_F(StatusLineTest, TheSavesOfOneActionAreOneMessageAndAFailureAmongThemStays) {
  {
    StatusLine::SaveBatch outer(form);
    for (int i = 0; i < 3; ++i) {
      StatusLine::SaveBatch inner(form);
      line->Saved(1);
    }
    EXPECT_EQ(Shown(), "<hidden:>") << "nothing until the action ends";
  }
  EXPECT_EQ(Shown(), "3 linhas gravadas");
  {
    StatusLine::SaveBatch batch(form);
    line->Saved(1);
    line->SaveFailed("Recusado.");
  }
  EXPECT_NE(Shown().find("Recusado."), std::string::npos) << Shown();
  {
    StatusLine::SaveBatch batch(form);  // an action that saved nothing
  }
  EXPECT_NE(Shown().find("Recusado."), std::string::npos) << Shown();
  Form other("frmSemLinha");
  StatusLine::SaveBatch none(&other);  // a form without a line: nothing happens
  EXPECT_EQ(StatusLine::Of(other), nullptr);
}

TEST_F(StatusLineTest, TimersRunInTheirOrderOnceAndNotAfterTheyAreStopped) {
  using std::chrono::milliseconds;
  Timers& t = app().GetTimers();
  std::string ran;
  const Timers::Id late = t.Start(milliseconds(30), [&] { ran += "late "; });
  t.Start(milliseconds(10), [&] {
    ran += "early ";
    t.Start(milliseconds(0), [&] { ran += "started-by-early "; });
  });
  const Timers::Id stopped = t.Start(milliseconds(20), [&] { ran += "stopped "; });
  t.Stop(stopped);
  t.Start(milliseconds(15), [&] { throw std::runtime_error("falhou"); });  // reported, the rest still run
  Pass(milliseconds(5));
  EXPECT_EQ(ran, "");
  EXPECT_EQ(t.NextDue(), now + milliseconds(5));
  Pass(milliseconds(100));
  EXPECT_EQ(ran, "early late ") << "one started while running waits for the next run";
  EXPECT_FALSE(t.Pending(late));
  Pass(milliseconds(0));
  EXPECT_EQ(ran, "early late started-by-early ");
  EXPECT_FALSE(t.NextDue());
  std::string log;
  for (const std::string& l : fe.log()) log += l + "|";
  EXPECT_NE(log.find("falhou"), std::string::npos) << log;

  // A line destroyed with a brief text: its timer goes with it.
  line->Saved(2);
  ASSERT_TRUE(t.NextDue());
  form->DestroyControls();
  EXPECT_FALSE(t.NextDue());
  Pass(StatusLine::kShownFor);
}

}  // namespace
