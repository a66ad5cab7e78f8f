#pragma once
// Shared set-up of the Qt front-end tests: one private Xvfb display and one
// Qt front end for the whole test program (Qt allows one QApplication per
// process), a fixture that skips when Xvfb is missing and resets the
// platform's application around each test, and helpers that act while a
// modal Qt loop blocks the test's own call.

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace frontends::qt {
class QtFrontEnd;
}

namespace qttest {

// Started by main before the tests; nullptr front end when Xvfb is missing.
frontends::qt::QtFrontEnd* FrontEnd();
const std::string& DisplayName();
const std::string& SkipReason();

class QtFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  frontends::qt::QtFrontEnd& fe() { return *FrontEnd(); }
};

// Lets Qt run (events, timers, paints) for about ms milliseconds.
void Pump(int ms = 30);
// Runs Qt until pred() holds or timeoutMs passed; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs action from the event loop soon (inside whatever modal loop is
// running then), after the previous ones.
void Later(const std::function<void()>& action, int delayMs = 0);
// Repeats step from the event loop until it returns true or timeoutMs
// passed (then gives up and records a test failure naming what).
void WhenReady(const std::string& what, const std::function<bool()>& step, int timeoutMs = 8000);

// The modal message box on screen now (nullptr when none): its text and
// button captions, and a click on the button with that caption.
QWidget* ActiveMessageBox();
std::string MessageBoxText(QWidget* box);
std::string MessageBoxButtons(QWidget* box);  // "Sim|Não"
bool ClickMessageBoxButton(QWidget* box, const QString& caption);
// Waits for a message box from the event loop, records its text into
// *text (when not null) and clicks caption.
void AnswerMessageBox(const QString& caption, std::string* text = nullptr, std::string* buttons = nullptr);

// Saves a picture of the widget's window under the screenshot folder; the
// path written, or "" on failure.
std::string SaveScreenshot(QWidget& window, const std::string& name);
std::string ScreenshotDir();

}  // namespace qttest
