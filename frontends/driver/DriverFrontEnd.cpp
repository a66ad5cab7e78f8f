#include "frontends/driver/DriverFrontEnd.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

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

// A command that cannot run: its reply is {"ok":false,"error":what()}.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const json& Field(const json& command, const char* name) {
  auto it = command.find(name);
  if (it == command.end()) throw CommandError(std::string("missing field '") + name + "'");
  return *it;
}

std::string StringField(const json& command, const char* name) {
  const json& v = Field(command, name);
  if (!v.is_string()) throw CommandError(std::string("field '") + name + "' must be a string");
  return v.get<std::string>();
}

int IntField(const json& command, const char* name) {
  const json& v = Field(command, name);
  if (!v.is_number_integer()) throw CommandError(std::string("field '") + name + "' must be an integer");
  const auto n = v.get<long long>();
  if (n < -1000000000LL || n > 1000000000LL) throw CommandError(std::string("field '") + name + "' is out of range");
  return static_cast<int>(n);
}

ui::Form& ActiveForm() {
  ui::Form* form = ui::app().ActiveForm();
  if (!form) throw CommandError("no form is open");
  return *form;
}

ui::Control& ControlOfActiveForm(const json& command, const char* field = "control") {
  const std::string name = StringField(command, field);
  ui::Form& form = ActiveForm();
  ui::Control* c = form.FindControl(name);
  if (!c) throw CommandError("the active form '" + form.Name() + "' has no control '" + name + "'");
  return *c;
}

ui::DataGrid& GridOfActiveForm(const json& command) {
  ui::Control& c = ControlOfActiveForm(command, "grid");
  auto* grid = dynamic_cast<ui::DataGrid*>(&c);
  if (!grid) throw CommandError("'" + c.Name() + "' is not a grid");
  return *grid;
}

json ButtonNames(const std::vector<ui::MsgDlgBtn>& buttons) {
  json out = json::array();
  for (ui::MsgDlgBtn b : buttons) out.push_back(ui::MsgDlgBtnName(b));
  return out;
}

// What a dialog left without an answer gives: its Cancel, else No, else OK,
// else its first button.
ui::MsgDlgBtn GiveUpButton(const std::vector<ui::MsgDlgBtn>& buttons) {
  for (ui::MsgDlgBtn b : {ui::mbCancel, ui::mbNo, ui::mbOK})
    if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) return b;
  return buttons.empty() ? ui::mbOK : buttons.front();
}

json PickListFields(const ui::PickListRequest& r) {
  json columns = json::array();
  for (const ui::PickColumn& c : r.columns) columns.push_back(c.title);
  json fields{{"title", r.title}, {"columns", std::move(columns)}, {"rows", r.rows}, {"multi", r.multi}};
  if (r.emptyText) fields["emptyText"] = *r.emptyText;
  if (r.multi) fields["preselected"] = r.preselected;
  return fields;
}

bool IsQuery(const std::string& cmd) {
  return cmd == "state" || cmd == "get" || cmd == "set" || cmd == "clipboard";
}

}  // namespace

DriverFrontEnd::DriverFrontEnd(std::istream& in, std::ostream& out,
                               const services::PackageInfoTable* package)
    : DriverFrontEnd(in, out, package, Options{}) {}

DriverFrontEnd::DriverFrontEnd(std::istream& in, std::ostream& out,
                               const services::PackageInfoTable* package, Options options)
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
  if (options_.traceCalls) services::SetCallObserver({});
}

// --- Lines -----------------------------------------------------------------

void DriverFrontEnd::WriteLine(const json& line) {
  out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  out_.flush();
}

void DriverFrontEnd::Emit(const std::string& name, json fields) {
  json line = json::object();
  line["event"] = name;
  for (auto& [key, value] : fields.items()) line[key] = value;
  WriteLine(line);
}

json DriverFrontEnd::ReplyLine(const json* id, json reply) {
  json line = json::object();
  line["ok"] = reply.value("ok", true);
  if (id) line["id"] = *id;
  for (auto& [key, value] : reply.items())
    if (key != "ok") line[key] = value;
  return line;
}

void DriverFrontEnd::Reply(const json* id, json reply) { WriteLine(ReplyLine(id, std::move(reply))); }

void DriverFrontEnd::FlushHeldReply() {
  if (!heldReply_) return;
  json line = std::move(*heldReply_);
  heldReply_.reset();
  WriteLine(line);
}

bool DriverFrontEnd::ClosesInnermostModalForm() {
  if (waits_.empty() || waits_.back()->kind != Wait::Form || !waits_.back()->form) return false;
  // What the modal loop asks next anyway (it runs the form's close
  // handlers when a modal result is set); asked here so that the closing
  // and its events come before the reply.
  return waits_.back()->form->ModalEnded();
}

std::optional<json> DriverFrontEnd::ReadCommand() {
  if (inputEnded_) return std::nullopt;
  std::string line;
  while (std::getline(in_, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty or blank line is no JSON either: it gets its refusal too.
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded()) {
      Reply(nullptr, json{{"ok", false}, {"error", "invalid JSON"}});
      continue;
    }
    if (!command.is_object()) {
      Reply(nullptr, json{{"ok", false}, {"error", "a command must be a JSON object"}});
      continue;
    }
    return command;
  }
  inputEnded_ = true;
  return std::nullopt;
}

void DriverFrontEnd::Execute(const json& command) {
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
  ui::app().CloseAll();
  return 0;
}

// --- Commands ----------------------------------------------------------------

DriverFrontEnd::Wait* DriverFrontEnd::InnermostDialog() {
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
      return json{{"kind", "input"}, {"caption", w.input->caption}, {"prompt", w.input->prompt},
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

json DriverFrontEnd::Perform(const std::string& cmd, const json& command) {
  Wait* dialog = InnermostDialog();
  const bool answersDialog = cmd == "answer" || cmd == "pick" || cmd == "cancel" || cmd == "file";
  if (dialog && !IsQuery(cmd) && !answersDialog) {
    throw CommandError(dialog->kind == Wait::Pick || dialog->kind == Wait::MultiPick
                           ? "a pick list is open: pick a row or cancel it first"
                       : dialog->kind == Wait::File ? "a file dialog is open: answer it with file or cancel"
                                                    : "a message dialog is open: answer it first");
  }

  if (cmd == "state") {
    std::optional<StateTracker::Query> query;
    try {
      query = StateTracker::Parse(command);
    } catch (const std::invalid_argument& e) {
      throw CommandError(e.what());
    }
    json state = query ? tracker_.Forms(*query) : Snapshot::State();
    state["cursor"] = ui::CursorName(ui::app().GetCursor());
    state["progress"] = ui::app().ProgressShown();
    if (json d = OpenDialogState(); !d.is_null()) state["dialog"] = std::move(d);
    json reply{{"state", std::move(state)}};
    if (query) reply["stamp"] = tracker_.Stamp();
    return reply;
  }
  if (cmd == "get") {
    const std::string var = StringField(command, "var");
    return json{{"value", PackageExports::Read(exports_.Variable(var))}};
  }
  if (cmd == "set") {
    const std::string var = StringField(command, "var");
    PackageExports::Assign(exports_.Variable(var), Field(command, "value"));
    return json::object();
  }
  if (cmd == "call") {
    const std::string entry = StringField(command, "entry");
    const services::ExportEntry& e = exports_.Entry(entry);
    auto args = command.find("args");
    PackageExports::CallWithJson(e, args == command.end() ? json() : *args);
    return json::object();
  }
  if (cmd == "focus") {
    ui::Control& c = ControlOfActiveForm(command);
    return json{{"completed", ui::UserInput::Focus(c)}};
  }
  if (cmd == "key") {
    ui::Control& c = ControlOfActiveForm(command);
    const std::string name = StringField(command, "key");
    auto stroke = ui::KeyStroke::Parse(name);
    if (!stroke) throw CommandError("unknown key '" + name + "'");
    return json{{"completed", ui::UserInput::Key(c, *stroke)}};
  }
  if (cmd == "type") {
    ui::Control& c = ControlOfActiveForm(command);
    const std::string text = StringField(command, "text");
    return json{{"completed", ui::UserInput::Type(c, text)}};
  }
  if (cmd == "settext") {
    ui::Control& c = ControlOfActiveForm(command);
    const std::string text = StringField(command, "text");
    return json{{"completed", ui::UserInput::SetText(c, text)}};
  }
  if (cmd == "click") {
    ui::Control& c = ControlOfActiveForm(command);
    return json{{"completed", ui::UserInput::Click(c)}};
  }
  if (cmd == "select") {
    ui::Control& c = ControlOfActiveForm(command);
    const int start = IntField(command, "start");
    const int length = IntField(command, "length");
    return json{{"completed", ui::UserInput::Select(c, start, length)}};
  }
  if (cmd == "clipboard") {
    if (auto t = command.find("text"); t != command.end()) {
      if (!t->is_string()) throw CommandError("field 'text' must be a string");
      ui::app().SetClipboardText(t->get<std::string>());
      return json::object();
    }
    return json{{"text", ui::app().ClipboardText()}};
  }
  if (cmd == "cell") {
    ui::DataGrid& grid = GridOfActiveForm(command);
    const int row = IntField(command, "row");
    const std::string field = StringField(command, "field");
    const std::string text = StringField(command, "text");
    return json{{"completed", ui::UserInput::GridCell(grid, row, field, text)}};
  }
  if (cmd == "row") {
    ui::DataGrid& grid = GridOfActiveForm(command);
    const int row = IntField(command, "row");
    return json{{"completed", ui::UserInput::GridRow(grid, row)}};
  }
  if (cmd == "close") {
    ui::Form& form = ActiveForm();
    if (auto f = command.find("form"); f != command.end()) {
      if (!f->is_string()) throw CommandError("field 'form' must be a string");
      const std::string name = f->get<std::string>();
      if (name != form.Name()) {
        throw CommandError(ui::app().FindForm(name) ? "form '" + name + "' is not the active form"
                                                    : "no form '" + name + "' is open");
      }
    }
    // The form may be destroyed by now (caFree): not touched after this.
    return json{{"completed", ui::UserInput::CloseForm(form)}};
  }
  if (cmd == "cells") {
    ui::DataGrid& grid = GridOfActiveForm(command);
    return json{{"completed", ui::UserInput::GridCells(grid, IntField(command, "row"), StringField(command, "field"),
                                                       IntField(command, "toRow"), StringField(command, "toField"))}};
  }
  if (cmd == "popup") {
    ui::Control& c = ControlOfActiveForm(command);
    return json{{"completed", ui::UserInput::Popup(c, StringField(command, "item"))}};
  }
  if (cmd == "file") {
    if (!dialog || dialog->kind != Wait::File) throw CommandError("no file dialog is open");
    const std::string path = StringField(command, "path");
    if (path.empty()) throw CommandError("field 'path' must not be empty");
    dialog->text = path;
    dialog->done = true;
    return json::object();
  }
  if (cmd == "answer" && dialog && dialog->kind == Wait::Input) {
    const std::string name = StringField(command, "button");
    if (name == "OK") {
      std::string text = dialog->input->text;
      if (auto t = command.find("text"); t != command.end()) {
        if (!t->is_string()) throw CommandError("field 'text' must be a string");
        text = t->get<std::string>();
      }
      dialog->text = std::move(text);
    } else if (name == "Cancel") {
      dialog->text.reset();
    } else {
      throw CommandError("an input dialog is answered with OK or Cancel");
    }
    dialog->done = true;
    return json::object();
  }
  if (cmd == "answer") {
    if (!dialog || (dialog->kind != Wait::Dialog && dialog->kind != Wait::Box))
      throw CommandError("no message dialog is open");
    const std::string name = StringField(command, "button");
    auto button = ui::MsgDlgBtnFromName(name);
    if (!button) throw CommandError("unknown button '" + name + "' (Yes, No, OK, Cancel)");
    const std::vector<ui::MsgDlgBtn> offered =
        dialog->kind == Wait::Dialog ? dialog->dialog->buttons : ui::MessageBoxButtons(dialog->flags).List();
    if (std::find(offered.begin(), offered.end(), *button) == offered.end())
      throw CommandError("the dialog has no button '" + name + "'");
    dialog->result = ui::MsgDlgBtnResult(*button);
    dialog->done = true;
    return json::object();
  }
  if (cmd == "pick") {
    if (!dialog || (dialog->kind != Wait::Pick && dialog->kind != Wait::MultiPick))
      throw CommandError("no pick list is open");
    const std::size_t count = dialog->pick->rows.size();
    std::vector<std::size_t> rows;
    auto add = [&](const json& v) {
      if (!v.is_number_integer() || v.get<long long>() < 0 || static_cast<std::size_t>(v.get<long long>()) >= count)
        throw CommandError("the pick list has " + std::to_string(count) + " rows; no row " + v.dump());
      rows.push_back(static_cast<std::size_t>(v.get<long long>()));
    };
    if (auto r = command.find("rows"); r != command.end()) {
      if (!r->is_array()) throw CommandError("field 'rows' must be an array");
      for (const json& v : *r) add(v);
    } else {
      add(Field(command, "row"));
    }
    if (dialog->kind == Wait::Pick && rows.size() != 1)
      throw CommandError("pick one row of the pick list");
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    dialog->picked = std::move(rows);
    dialog->done = true;
    return json::object();
  }
  if (cmd == "cancel") {
    if (dialog && (dialog->kind == Wait::File || dialog->kind == Wait::Input)) {
      dialog->text.reset();
      dialog->done = true;
      return json::object();
    }
    if (!dialog || (dialog->kind != Wait::Pick && dialog->kind != Wait::MultiPick))
      throw CommandError("no pick list is open");
    dialog->picked.reset();
    dialog->done = true;
    return json::object();
  }
  throw CommandError("unknown command '" + cmd + "'");
}

// --- Nested loops ------------------------------------------------------------

void DriverFrontEnd::ServeUntil(Wait& wait) {
  waits_.push_back(&wait);
  struct Pop {
    std::vector<Wait*>& waits;
    ~Pop() { waits.pop_back(); }
  } pop{waits_};
  while (!wait.done) {
    auto command = ReadCommand();
    if (!command) return;
    Execute(*command);
  }
}

// A modal form is announced as it becomes visible, before its OnShow and
// OnActivate handlers run, so that what they do follows its modal event.
void DriverFrontEnd::FormShown(ui::Form& form) {
  if (!form.IsModal()) return;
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
  while (!form.ModalEnded()) {
    auto command = ReadCommand();
    if (!command) {
      form.AbandonModal();
      break;
    }
    Execute(*command);
  }
}

void DriverFrontEnd::FormClosed(ui::Form& form) {
  auto it = std::find(modalShown_.begin(), modalShown_.end(), &form);
  if (it == modalShown_.end()) return;
  modalShown_.erase(it);
  Emit("modal", json{{"form", form.Name()}, {"shown", false}});
  // The command that closed it has had all its events now; its reply goes
  // out here, before anything else (an entry that the host called itself
  // may return without reading another line).
  FlushHeldReply();
}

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

void DriverFrontEnd::ShowMessage(ui::MsgDlgType type, const std::string& text) {
  Emit("message", json{{"type", ui::MsgDlgTypeName(type)}, {"text", text}});
}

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
  ui::PickListRequest shown = request;
  shown.multi = true;
  Emit("picklist", PickListFields(shown));
  Wait wait{Wait::MultiPick};
  wait.pick = &shown;
  ServeUntil(wait);
  if (!wait.done) return std::nullopt;
  return wait.picked;
}

void DriverFrontEnd::ShowProgress(int kind, const std::string& text) {
  Emit("progress", json{{"shown", true}, {"kind", kind}, {"text", text}});
}

void DriverFrontEnd::HideProgress() { Emit("progress", json{{"shown", false}}); }

void DriverFrontEnd::SetCursor(ui::Cursor cursor) { Emit("cursor", json{{"shape", ui::CursorName(cursor)}}); }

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
