/*
 * Shows short save messages in a label and uses at most one timer to hide it again. Saved shows
 * its message at once or, while a SaveBatch is open, only adds to a row count, which the outermost
 * batch hands back to Saved when it closes. SaveFailed shows its message even inside a batch and
 * keeps that batch from reporting success.
 */
#include "platform/ui/StatusLine.h"

#include <ctime>

#include "platform/ui/Application.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Form.h"

namespace platform::ui {

namespace {

std::string TwoDigits(int n) {
  // Pads with a zero: 7 gives "07".
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string Clock() {
  const std::tm t = LocalNow();
  return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min);
}

}  // namespace

StatusLine::StatusLine(Form* form, Control* parent, std::string name) : Label(form, parent, std::move(name)) {
  SetBounds(0, 0, 200, 19);
  SetVisible(false);
}

// The timer's action captures this, so it must not outlive the line.
StatusLine::~StatusLine() { StopTimer(); }

void StatusLine::DescribeClass(ControlClasses& classes) { classes.Declare<StatusLine>("TStatusLine", "TLabel"); }

StatusLine* StatusLine::Of(const Form& form) {
  for (Control* c : form.Controls())
    if (auto* line = dynamic_cast<StatusLine*>(c)) return line;
  return nullptr;
}

void StatusLine::StopTimer() {
  if (timer_ != 0) app().GetTimers().Stop(timer_);
  timer_ = 0;
}

void StatusLine::Show(const std::string& text, Keep keep) {
  // A timer left from an earlier brief message would blank the new text too soon.
  StopTimer();
  SetText(text);
  SetVisible(!text.empty());
  if (text.empty() || keep != Keep::Briefly) return;
  timer_ = app().GetTimers().Start(kShownFor, [this] {
    timer_ = 0;
    SetText("");
    SetVisible(false);
  });
}

std::string StatusLine::SavedAt(int hour, int minute) {
  return "Valores gravados às " + TwoDigits(hour) + ":" + TwoDigits(minute);
}

void StatusLine::Saved(int rows) {
  if (batchDepth_ > 0) {
    batchRows_ += rows;
    return;
  }
  if (rows > 1) {
    Show(std::to_string(rows) + " linhas gravadas", Keep::Briefly);
    return;
  }
  const std::tm t = LocalNow();
  Show(SavedAt(t.tm_hour, t.tm_min), Keep::Briefly);
}

void StatusLine::SaveFailed(const std::string& reason) {
  if (batchDepth_ > 0) batchFailed_ = true;
  // Without a line break find returns npos, and substr then keeps the whole reason.
  const std::string first = reason.substr(0, reason.find('\n'));
  Show("Valores não gravados (" + Clock() + "): " + first, Keep::UntilNextSuccess);
}

StatusLine::SaveBatch::SaveBatch(const Form* form) : line_(form ? StatusLine::Of(*form) : nullptr) {
  // Only the outermost batch resets the totals, so nested batches add to the same count.
  if (line_ && line_->batchDepth_++ == 0) {
    line_->batchRows_ = 0;
    line_->batchFailed_ = false;
  }
}

StatusLine::SaveBatch::~SaveBatch() {
  if (!line_ || --line_->batchDepth_ > 0) return;
  // A failure in the batch stays shown; the rows saved before it are in
  // its error report.
  if (line_->batchFailed_ || line_->batchRows_ == 0) return;
  // The depth is back to 0 here, so Saved shows the message instead of gathering again; saves of 2
  // and 3 rows give "5 linhas gravadas".
  line_->Saved(line_->batchRows_);
}

}  // namespace platform::ui
