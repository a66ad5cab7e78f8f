#pragma once
// DriverFrontEnd: the automation front end. Commands arrive as JSON lines
// on an input stream, replies and events leave as JSON lines on an output
// stream (stdin / stdout in brv-host); see driver.md for the whole contract.
//
//   line    := command | (anything else, an empty line too: replied {"ok":false,...})
//   command := {"cmd":NAME [,"id":ANY] [,fields...]}
//   reply   := {"ok":true [,"id":ANY] [,result fields]}
//            | {"ok":false [,"id":ANY],"error":TEXT}
//   event   := {"event":NAME, fields...}   -- written as it happens, before
//                                             the reply of its command
//
// A command that closes a modal form (a click whose handler sets the modal
// result, `close`) has its reply written after the form's closing events,
// its `modal` shown:false event included.
//
// Modal loops nest: RunModal, MessageDialog, MessageBox, PickList and
// MultiPickList each read and run commands until what they wait for
// happens (the form closes; an `answer`; a `pick` or `cancel`; a `file`).
// While a message dialog, an input dialog, a file dialog or a pick list
// waits, only `state`, `get`, `set`, `clipboard` and its own answer are
// accepted; every other command is refused with ok:false.
//
// User actions go through platform::ui::UserInput, as in every front end.
// Their reply is ok:true with "completed" false when a handler reported an
// error (a `message` event came before) or silently aborted; ok:false means
// the action could not happen (unknown control, disabled, hidden, not on the
// active form) and nothing ran.
//
// End of input: the innermost wait gives up (a form is abandoned as its
// close button would close it, whatever OnClose says; a dialog gets its
// Cancel, else No, else OK; a pick list is cancelled), every enclosing
// loop does the same, and Run returns 0 after closing every shown form.
//
// Single-threaded: the user-interface thread runs everything.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontends/driver/PackageExports.h"
#include "frontends/driver/StateTracker.h"
#include "platform/ui/FrontEnd.h"

namespace frontends::driver {

class DriverFrontEnd : public platform::ui::FrontEnd {
 public:
  struct Options {
    // A `call` event for every application-server call, before it is sent.
    bool traceCalls = false;
  };

  // The streams and the package table (may be null) must outlive the
  // driver. With traceCalls it installs the process-wide call observer
  // (services::SetCallObserver) and removes it again when destroyed.
  DriverFrontEnd(std::istream& in, std::ostream& out, const services::PackageInfoTable* package, Options options);
  DriverFrontEnd(std::istream& in, std::ostream& out, const services::PackageInfoTable* package);
  ~DriverFrontEnd() override;
  DriverFrontEnd(const DriverFrontEnd&) = delete;
  DriverFrontEnd& operator=(const DriverFrontEnd&) = delete;

  // Serves commands until the input ends, then closes every shown form
  // (Application::CloseAll). Returns the exit status: 0.
  int Run();
  bool InputEnded() const { return inputEnded_; }

  // Writes one event line: {"event":name, fields...}.
  void Emit(const std::string& name, nlohmann::json fields = nlohmann::json::object());

  // platform::ui::FrontEnd
  void RunModal(platform::ui::Form& form) override;
  void FormShown(platform::ui::Form& form) override;
  void FormClosed(platform::ui::Form& form) override;
  void FormDestroyed(platform::ui::Form& form) override;
  platform::ui::ModalResult MessageDialog(const platform::ui::MessageDialogRequest& request) override;
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  void ShowMessage(platform::ui::MsgDlgType type, const std::string& text) override;
  std::optional<std::size_t> PickList(const platform::ui::PickListRequest& request) override;
  std::optional<std::vector<std::size_t>> MultiPickList(const platform::ui::PickListRequest& request) override;
  void ShowProgress(int kind, const std::string& text) override;
  void HideProgress() override;
  void SetCursor(platform::ui::Cursor cursor) override;
  std::optional<std::string> InputQuery(const platform::ui::InputRequest& request) override;
  std::optional<std::string> FileDialog(const platform::ui::FileDialogRequest& request) override;

 private:
  // What a nested loop waits for; the innermost is waits_.back().
  struct Wait {
    enum Kind { Form, Dialog, Box, Pick, MultiPick, Input, File };
    explicit Wait(Kind k) : kind(k) {}
    Kind kind;
    platform::ui::Form* form = nullptr;  // Form: the modal form whose loop this is
    const platform::ui::MessageDialogRequest* dialog = nullptr;
    int flags = 0;
    const platform::ui::PickListRequest* pick = nullptr;
    bool done = false;
    platform::ui::ModalResult result = platform::ui::mrNone;
    std::optional<std::vector<std::size_t>> picked;
    const platform::ui::InputRequest* input = nullptr;
    const platform::ui::FileDialogRequest* file = nullptr;
    std::optional<std::string> text;  // Input: the text confirmed; File: the path
  };

  // Reads lines until one holds a command object; invalid lines are
  // answered on the way. nullopt at end of input.
  std::optional<nlohmann::json> ReadCommand();
  // Runs one command and writes its reply.
  void Execute(const nlohmann::json& command);
  // The commands, one function each (DriverCommands.cpp).
  struct Commands;
  // The reply fields of a command (besides ok and id); throws to fail.
  nlohmann::json Perform(const std::string& cmd, const nlohmann::json& command);
  nlohmann::json ReplyLine(const nlohmann::json* id, nlohmann::json reply);
  void Reply(const nlohmann::json* id, nlohmann::json reply);
  void FlushHeldReply();
  // True when the command just run ended the innermost modal form's loop.
  bool ClosesInnermostModalForm();
  void WriteLine(const nlohmann::json& line);
  Wait* InnermostDialog();
  // Serves commands until wait.done or the input ends.
  void ServeUntil(Wait& wait);
  nlohmann::json OpenDialogState() const;

  std::istream& in_;
  std::ostream& out_;
  PackageExports exports_;
  Options options_;
  bool inputEnded_ = false;
  std::vector<Wait*> waits_;
  std::vector<const platform::ui::Form*> modalShown_;
  // The reply of a command that closed a modal form, held until the form
  // is hidden.
  std::optional<nlohmann::json> heldReply_;
  // What `state` with `since` or `rows` answered last.
  StateTracker tracker_;
};

}  // namespace frontends::driver
