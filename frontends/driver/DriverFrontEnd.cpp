#include "frontends/driver/DriverFrontEnd.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "frontends/driver/CommandError.h"
#include "frontends/driver/Snapshot.h"
#include "platform/data/PacketCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/KeyStroke.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UserInput.h"
#include "services/AppServer.h"

namespace frontends::driver {

using nlohmann::json;
namespace ui = platform::ui;

namespace {

json ButtonNames(const std::vector<ui::MsgDlgBtn>& buttons) {
  json out = json::array();
  for (ui::MsgDlgBtn b : buttons) out.push_back(ui::MsgDlgBtnName(b));
  return out;
}

// What a dialog left without an answer gives: its Cancel, else No, else OK,
// else its first button.
ui::MsgDlgBtn GiveUpButton(const std::vector<ui::MsgDlgBtn>& buttons) {
  // The order of this list is the preference, whatever order the dialog gives its buttons: Yes,
  // No, Cancel yields Cancel, and Yes, No yields No.
  for (ui::MsgDlgBtn b : {ui::mbCancel, ui::mbNo, ui::mbOK})
    if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) return b;
  // An empty button list must not reach front(), so it counts as OK.
  return buttons.empty() ? ui::mbOK : buttons.front();
}

// Used both for the "picklist" event and for the "dialog" part of a state reply, so the two
// describe a list alike. "emptyText" appears only when the request has one, "preselected" only for
// a multiple choice.
json PickListFields(const ui::PickListRequest& r) {
  json columns = json::array();
  for (const ui::PickColumn& c : r.columns) columns.push_back(c.title);
  json fields{{"title", r.title}, {"columns", std::move(columns)}, {"rows", r.rows}, {"multi", r.multi}};
  if (r.emptyText) fields["emptyText"] = *r.emptyText;
  if (r.multi) fields["preselected"] = r.preselected;
  return fields;
}

}  // namespace

DriverFrontEnd::DriverFrontEnd(std::istream& in, std::ostream& out, const services::PackageInfoTable* package)
    : DriverFrontEnd(in, out, package, Options{}) {}

DriverFrontEnd::DriverFrontEnd(std::istream& in, std::ostream& out, const services::PackageInfoTable* package,
                               Options options)
    : in_(in), out_(out), exports_(package), options_(options) {
  if (options_.traceCalls) {
    services::SetCallObserver([this](const std::string& method, const platform::data::Variant& args) {
      json a;
      try {
        a = platform::data::variantToJson(args);
      } catch (const std::exception&) {
        a = nullptr;
      }
      Emit("call", json{{"method", method}, {"args", std::move(a)}});
    });
  }
}

DriverFrontEnd::~DriverFrontEnd() {
  FlushHeldReply();  // never lose a reply, whatever ended the run
  // Cleared only when this object installed an observer, so one set elsewhere is left alone.
  if (options_.traceCalls) services::SetCallObserver({});
}

// --- Lines -----------------------------------------------------------------

void DriverFrontEnd::WriteLine(const json& line) {
  // An indent of -1 keeps the whole object on one line, which the line protocol depends on. Bytes
  // that are not valid UTF-8 are replaced; with the default handler dump would throw and the line
  // would be lost.
  out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  // The peer may be waiting for this line before it sends its next one, so it cannot stay in the
  // buffer.
  out_.flush();
}

void DriverFrontEnd::Emit(const std::string& name, json fields) {
  json line = json::object();
  line["event"] = name;
  for (auto& [key, value] : fields.items()) line[key] = value;
  WriteLine(line);
}

// A reply without "ok" counts as a success, so Perform returns just its own fields. The id is
// echoed as sent, whatever its JSON type, and is left out when the command had none. The reply
// must be an object, because value() throws on anything else.
json DriverFrontEnd::ReplyLine(const json* id, json reply) {
  json line = json::object();
  line["ok"] = reply.value("ok", true);
  if (id) line["id"] = *id;
  for (auto& [key, value] : reply.items())
    if (key != "ok") line[key] = value;
  return line;
}

void DriverFrontEnd::Reply(const json* id, json reply) { WriteLine(ReplyLine(id, std::move(reply))); }

// The held line is taken out before it is written, so a second call, such as the one in the
// destructor, finds nothing and cannot send it twice.
void DriverFrontEnd::FlushHeldReply() {
  if (!heldReply_) return;
  json line = std::move(*heldReply_);
  heldReply_.reset();
  WriteLine(line);
}

// Looks at the last wait only. While a dialog is innermost the answer is false, so the reply to a
// dialog's answer goes out at once, even if a modal form lies below it.
bool DriverFrontEnd::ClosesInnermostModalForm() {
  if (waits_.empty() || waits_.back()->kind != Wait::Form || !waits_.back()->form) return false;
  // What the modal loop asks next anyway (it runs the form's close
  // handlers when a modal result is set); asked here so that the closing
  // and its events come before the reply.
  return waits_.back()->form->ModalEnded();
}

// Returns the next line that holds a JSON object. Other lines are refused here and skipped, so
// callers see either a usable command or the end of input.
std::optional<json> DriverFrontEnd::ReadCommand() {
  if (inputEnded_) return std::nullopt;
  std::string line;
  while (std::getline(in_, line)) {
    // Accepts lines that end in CR LF; getline removes only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty or blank line is no JSON either: it gets its refusal too.
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded()) {
      // No id can be read from such a line, so the refusal carries none.
      Reply(nullptr, json{{"ok", false}, {"error", "invalid JSON"}});
      continue;
    }
    if (!command.is_object()) {
      Reply(nullptr, json{{"ok", false}, {"error", "a command must be a JSON object"}});
      continue;
    }
    return command;
  }
  // Remembered so that the enclosing loops also stop without touching the stream again as the
  // nesting unwinds.
  inputEnded_ = true;
  return std::nullopt;
}

void DriverFrontEnd::Execute(const json& command) {
  // The platform's timers run between commands (a status text goes away),
  // never while a message dialog or a pick list waits for its answer.
  if (!InnermostDialog()) ui::app().GetTimers().RunDue();
  const json* id = nullptr;
  if (auto it = command.find("id"); it != command.end()) id = &*it;
  json result;
  try {
    auto cmd = command.find("cmd");
    if (cmd == command.end() || !cmd->is_string()) throw CommandError("missing field 'cmd'");
    result = Perform(cmd->get<std::string>(), command);
  } catch (const std::exception& e) {
    Reply(id, json{{"ok", false}, {"error", e.what()}});
    return;
  }
  if (!result.is_object()) result = json::object();
  if (ClosesInnermostModalForm()) {
    // The form this command closed is hidden (its modal event written)
    // once its loop returns; the reply waits for that (FormClosed).
    heldReply_ = ReplyLine(id, std::move(result));
    return;
  }
  Reply(id, std::move(result));
}

int DriverFrontEnd::Run() {
  while (auto command = ReadCommand()) Execute(*command);
  // Reached only at end of input, after the nested loops have returned.
  ui::app().CloseAll();
  return 0;
}

// --- Commands ----------------------------------------------------------------

DriverFrontEnd::Wait* DriverFrontEnd::InnermostDialog() {
  // Only the top of the stack counts: a modal form opened over a dialog hides it here, and
  // ordinary commands work on that form until it closes.
  if (waits_.empty() || waits_.back()->kind == Wait::Form) return nullptr;
  return waits_.back();
}

json DriverFrontEnd::OpenDialogState() const {
  if (waits_.empty()) return nullptr;
  const Wait& w = *waits_.back();
  switch (w.kind) {
    case Wait::Form: return nullptr;
    case Wait::Dialog:
      return json{{"kind", "dialog"},
                  {"type", ui::MsgDlgTypeName(w.dialog->type)},
                  {"caption", w.dialog->caption},
                  {"text", w.dialog->text},
                  {"buttons", ButtonNames(w.dialog->buttons)},
                  {"default", ui::MsgDlgBtnName(w.dialog->DefaultButton())}};
    case Wait::Box:
      return json{{"kind", "messagebox"},
                  {"caption", w.dialog ? w.dialog->caption : std::string()},
                  {"text", w.dialog ? w.dialog->text : std::string()},
                  {"flags", w.flags}};
    case Wait::Pick:
    case Wait::MultiPick: {
      json fields = PickListFields(*w.pick);
      fields["kind"] = "picklist";
      return fields;
    }
    case Wait::Input:
      return json{{"kind", "input"},
                  {"caption", w.input->caption},
                  {"prompt", w.input->prompt},
                  {"text", w.input->text}};
    case Wait::File:
      return json{{"kind", "filedialog"},
                  {"mode", w.file->mode == ui::FileDialogRequest::Mode::Save ? "save" : "open"},
                  {"title", w.file->title},
                  {"filter", w.file->filter},
                  {"suggested", w.file->suggested}};
  }
  return nullptr;
}

// --- Nested loops ------------------------------------------------------------

void DriverFrontEnd::ServeUntil(Wait& wait) {
  // The pointer is to a local variable of the caller, so it must leave the stack before that
  // function returns. Pop does this on each way out, exceptions included.
  waits_.push_back(&wait);
  struct Pop {
    std::vector<Wait*>& waits;
    ~Pop() { waits.pop_back(); }
  } pop{waits_};
  while (!wait.done) {
    auto command = ReadCommand();
    // done stays false here, which is how callers tell end of input from an answer.
    if (!command) return;
    Execute(*command);
  }
}

// A modal form is announced as it becomes visible, before its OnShow and
// OnActivate handlers run, so that what they do follows its modal event.
void DriverFrontEnd::FormShown(ui::Form& form) {
  if (!form.IsModal()) return;
  // Makes repeated calls harmless: RunModal calls this as well, and a form already announced gets
  // no second event.
  if (std::find(modalShown_.begin(), modalShown_.end(), &form) != modalShown_.end()) return;
  modalShown_.push_back(&form);
  Emit("modal", json{{"form", form.Name()}, {"shown", true}});
}

void DriverFrontEnd::RunModal(ui::Form& form) {
  FormShown(form);
  Wait wait{Wait::Form};
  wait.form = &form;
  waits_.push_back(&wait);
  struct Pop {
    std::vector<Wait*>& waits;
    ~Pop() { waits.pop_back(); }
  } pop{waits_};
  // Tested before the first read, so a form that is already closed by then does not consume a
  // command meant for the loop outside.
  while (!form.ModalEnded()) {
    auto command = ReadCommand();
    if (!command) {
      // No command can close the form any more, so its modal state is given up instead of waiting
      // forever.
      form.AbandonModal();
      break;
    }
    Execute(*command);
  }
}

void DriverFrontEnd::FormClosed(ui::Form& form) {
  auto it = std::find(modalShown_.begin(), modalShown_.end(), &form);
  // Forms never announced as modal end here, and so does the second call for a form that was
  // closed first and destroyed later: each "shown" true is paired with one false.
  if (it == modalShown_.end()) return;
  modalShown_.erase(it);
  Emit("modal", json{{"form", form.Name()}, {"shown", false}});
  // The command that closed it has had all its events now; its reply goes
  // out here, before anything else (an entry that the host called itself
  // may return without reading another line).
  FlushHeldReply();
}

// Covers a form destroyed without having been closed. It must also leave modalShown_, which
// compares addresses: a new form created at the same address would otherwise go unannounced.
void DriverFrontEnd::FormDestroyed(ui::Form& form) {
  tracker_.Forget(form);
  FormClosed(form);
}

ui::ModalResult DriverFrontEnd::MessageDialog(const ui::MessageDialogRequest& request) {
  Emit("dialog", json{{"type", ui::MsgDlgTypeName(request.type)},
                      {"caption", request.caption},
                      {"text", request.text},
                      {"buttons", ButtonNames(request.buttons)},
                      {"default", ui::MsgDlgBtnName(request.DefaultButton())}});
  Wait wait{Wait::Dialog};
  wait.dialog = &request;
  ServeUntil(wait);
  if (!wait.done) return ui::MsgDlgBtnResult(GiveUpButton(request.buttons));
  return wait.result;
}

int DriverFrontEnd::MessageBox(const std::string& text, const std::string& caption, int flags) {
  Emit("messagebox", json{{"caption", caption}, {"text", text}, {"flags", flags}});
  // Carries the caption and text for OpenDialogState. Its button list is not filled in, as the
  // buttons follow from the flags.
  ui::MessageDialogRequest shown;
  shown.caption = caption;
  shown.text = text;
  Wait wait{Wait::Box};
  wait.dialog = &shown;
  wait.flags = flags;
  ServeUntil(wait);
  if (!wait.done) return ui::MessageBoxId(ui::MsgDlgBtnResult(GiveUpButton(ui::MessageBoxButtons(flags).List())));
  return ui::MessageBoxId(wait.result);
}

// Only an event: nothing is waited for, and the caller continues at once.
void DriverFrontEnd::ShowMessage(ui::MsgDlgType type, const std::string& text) {
  Emit("message", json{{"type", ui::MsgDlgTypeName(type)}, {"text", text}});
}

// Gives no value for a cancelled list, for end of input and for an empty list with its own text.
// An empty list without such a text is still opened, but since no row number is valid it can only
// be cancelled.
std::optional<std::size_t> DriverFrontEnd::PickList(const ui::PickListRequest& request) {
  if (request.rows.empty() && request.emptyText) {
    // Nothing to pick from: the list's own text for that is all there is to see.
    ShowMessage(ui::mtError, *request.emptyText);
    return std::nullopt;
  }
  Emit("picklist", PickListFields(request));
  Wait wait{Wait::Pick};
  wait.pick = &request;
  ServeUntil(wait);
  if (!wait.done || !wait.picked || wait.picked->empty()) return std::nullopt;
  return wait.picked->front();
}

std::optional<std::vector<std::size_t>> DriverFrontEnd::MultiPickList(const ui::PickListRequest& request) {
  if (request.rows.empty() && request.emptyText) {
    ShowMessage(ui::mtError, *request.emptyText);
    return std::nullopt;
  }
  // Works on a copy with multi set, whatever the request says, so that the event and a later
  // "state" both include the preselected rows. The Wait has to point to this copy.
  ui::PickListRequest shown = request;
  shown.multi = true;
  Emit("picklist", PickListFields(shown));
  Wait wait{Wait::MultiPick};
  wait.pick = &shown;
  ServeUntil(wait);
  if (!wait.done) return std::nullopt;
  // No value means cancelled; an empty vector means that the user confirmed with nothing selected.
  return wait.picked;
}

void DriverFrontEnd::ShowProgress(int kind, const std::string& text) {
  Emit("progress", json{{"shown", true}, {"kind", kind}, {"text", text}});
}

void DriverFrontEnd::HideProgress() { Emit("progress", json{{"shown", false}}); }

void DriverFrontEnd::SetCursor(ui::Cursor cursor) { Emit("cursor", json{{"shape", ui::CursorName(cursor)}}); }

// Cancel and end of input both give no value, while an empty string is a confirmed answer.
std::optional<std::string> DriverFrontEnd::InputQuery(const ui::InputRequest& request) {
  Emit("input", json{{"caption", request.caption}, {"prompt", request.prompt}, {"text", request.text}});
  Wait wait{Wait::Input};
  wait.input = &request;
  ServeUntil(wait);
  if (!wait.done) return std::nullopt;
  return wait.text;
}

std::optional<std::string> DriverFrontEnd::FileDialog(const ui::FileDialogRequest& request) {
  Emit("filedialog", json{{"mode", request.mode == ui::FileDialogRequest::Mode::Save ? "save" : "open"},
                          {"title", request.title},
                          {"filter", request.filter},
                          {"suggested", request.suggested}});
  Wait wait{Wait::File};
  wait.file = &request;
  ServeUntil(wait);
  if (!wait.done) return std::nullopt;
  return wait.text;
}

}  // namespace frontends::driver
