#pragma once
// StatusLine ("TStatusLine", a label): a line of short feedback at the
// bottom of a form, such as what was just saved. It is shown only while it
// has a text (Visible follows). A brief message goes away by itself after
// kShownFor (a platform timer, Application::GetTimers); a failure stays
// until the next success replaces it.
//
// Saves: Saved(rows) after a successful save says "Valores gravados às
// HH:MM" (local time) for one row or a whole-screen save, and "N linhas
// gravadas" when one user action saved several rows. A SaveBatch open on
// the form (a paste, a fill: GridTools::Apply) gathers the saves made
// while it is open into one message, given when the outermost closes.

#include <chrono>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/Timers.h"

namespace platform::ui {

class Form;

class StatusLine : public Label {
 public:
  static void DescribeClass(ControlClasses& classes);
  StatusLine(Form* form, Control* parent, std::string name);
  ~StatusLine() override;
  std::string Kind() const override { return "TStatusLine"; }
  bool HasText() const override { return true; }

  // The first status line of a form, or nullptr.
  static StatusLine* Of(const Form& form);

  enum class Keep { Briefly, UntilNextSuccess };
  // Shows text ("" hides the line at once).
  void Show(const std::string& text, Keep keep);
  void Clear() { Show("", Keep::Briefly); }

  void Saved(int rows);
  // "Valores não gravados (HH:MM): REASON" (its first line), kept.
  void SaveFailed(const std::string& reason);

  // "Valores gravados às HH:MM" at the given local time.
  static std::string SavedAt(int hour, int minute);

  static constexpr std::chrono::milliseconds kShownFor{4000};

  // See the header comment. A form without a status line: nothing.
  class SaveBatch {
   public:
    explicit SaveBatch(const Form* form);
    ~SaveBatch();
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;

   private:
    StatusLine* line_;
  };

 private:
  void StopTimer();
  Timers::Id timer_ = 0;
  int batchDepth_ = 0;
  int batchRows_ = 0;
  bool batchFailed_ = false;
};

}  // namespace platform::ui
