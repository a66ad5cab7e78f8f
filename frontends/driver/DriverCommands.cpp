#include <algorithm>
#include <string>
#include <unordered_map>

#include "frontends/driver/CommandError.h"
#include "frontends/driver/DriverFrontEnd.h"
#include "frontends/driver/Snapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridColumn.h"
#include "platform/ui/KeyStroke.h"
#include "platform/ui/UserInput.h"

// The commands of the driver (driver.md), one function each, found by name
// in a table.
namespace frontends::driver {

using nlohmann::json;
namespace ui = platform::ui;

namespace {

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

bool IsQuery(const std::string& cmd) { return cmd == "state" || cmd == "get" || cmd == "set" || cmd == "clipboard"; }

}  // namespace

// Each command's function; all take the same arguments so that one table
// holds them. `dialog` is the innermost open dialog, or null.
struct DriverFrontEnd::Commands {
  using Run = json (*)(DriverFrontEnd& self, const json& command, Wait* dialog);
  static const std::unordered_map<std::string, Run>& Table();

  static json State(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Get(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Set(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Call(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Focus(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Key(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Type(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json SetText(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Click(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Select(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Clipboard(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Cell(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Row(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Close(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Cells(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Sort(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Popup(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json File(DriverFrontEnd& self, const json& command, Wait* dialog);
  // An input dialog is answered with its text, a message dialog with a button.
  static json Answer(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json AnswerInput(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json AnswerMessage(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Pick(DriverFrontEnd& self, const json& command, Wait* dialog);
  static json Cancel(DriverFrontEnd& self, const json& command, Wait* dialog);
};

const std::unordered_map<std::string, DriverFrontEnd::Commands::Run>& DriverFrontEnd::Commands::Table() {
  static const std::unordered_map<std::string, Run> table = {
      {"state", &State},
      {"get", &Get},
      {"set", &Set},
      {"call", &Call},
      {"focus", &Focus},
      {"key", &Key},
      {"type", &Type},
      {"settext", &SetText},
      {"click", &Click},
      {"select", &Select},
      {"clipboard", &Clipboard},
      {"cell", &Cell},
      {"row", &Row},
      {"close", &Close},
      {"cells", &Cells},
      {"sort", &Sort},
      {"popup", &Popup},
      {"file", &File},
      {"answer", &Answer},
      {"pick", &Pick},
      {"cancel", &Cancel},
  };
  return table;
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
  const auto& table = Commands::Table();
  const auto it = table.find(cmd);
  if (it == table.end()) throw CommandError("unknown command '" + cmd + "'");
  return it->second(*this, command, dialog);
}

json DriverFrontEnd::Commands::Answer(DriverFrontEnd& self, const json& command, Wait* dialog) {
  return dialog && dialog->kind == Wait::Input ? AnswerInput(self, command, dialog)
                                               : AnswerMessage(self, command, dialog);
}

json DriverFrontEnd::Commands::State(DriverFrontEnd& self, const json& command, Wait*) {
  std::optional<StateTracker::Query> query;
  try {
    query = StateTracker::Parse(command);
  } catch (const std::invalid_argument& e) {
    throw CommandError(e.what());
  }
  json state = query ? self.tracker_.Forms(*query) : Snapshot::State();
  state["cursor"] = ui::CursorName(ui::app().GetCursor());
  state["progress"] = ui::app().ProgressShown();
  if (json d = self.OpenDialogState(); !d.is_null()) state["dialog"] = std::move(d);
  json reply{{"state", std::move(state)}};
  if (query) reply["stamp"] = self.tracker_.Stamp();
  return reply;
}

json DriverFrontEnd::Commands::Get(DriverFrontEnd& self, const json& command, Wait*) {
  const std::string var = StringField(command, "var");
  return json{{"value", PackageExports::Read(self.exports_.Variable(var))}};
}

json DriverFrontEnd::Commands::Set(DriverFrontEnd& self, const json& command, Wait*) {
  const std::string var = StringField(command, "var");
  PackageExports::Assign(self.exports_.Variable(var), Field(command, "value"));
  return json::object();
}

json DriverFrontEnd::Commands::Call(DriverFrontEnd& self, const json& command, Wait*) {
  const std::string entry = StringField(command, "entry");
  const services::ExportEntry& e = self.exports_.Entry(entry);
  auto args = command.find("args");
  PackageExports::CallWithJson(e, args == command.end() ? json() : *args);
  return json::object();
}

json DriverFrontEnd::Commands::Focus(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  return json{{"completed", ui::UserInput::Focus(c)}};
}

json DriverFrontEnd::Commands::Key(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  const std::string name = StringField(command, "key");
  auto stroke = ui::KeyStroke::Parse(name);
  if (!stroke) throw CommandError("unknown key '" + name + "'");
  return json{{"completed", ui::UserInput::Key(c, *stroke)}};
}

json DriverFrontEnd::Commands::Type(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  const std::string text = StringField(command, "text");
  return json{{"completed", ui::UserInput::Type(c, text)}};
}

json DriverFrontEnd::Commands::SetText(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  const std::string text = StringField(command, "text");
  return json{{"completed", ui::UserInput::SetText(c, text)}};
}

json DriverFrontEnd::Commands::Click(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  return json{{"completed", ui::UserInput::Click(c)}};
}

json DriverFrontEnd::Commands::Select(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  const int start = IntField(command, "start");
  const int length = IntField(command, "length");
  return json{{"completed", ui::UserInput::Select(c, start, length)}};
}

json DriverFrontEnd::Commands::Clipboard(DriverFrontEnd&, const json& command, Wait*) {
  if (auto t = command.find("text"); t != command.end()) {
    if (!t->is_string()) throw CommandError("field 'text' must be a string");
    ui::app().SetClipboardText(t->get<std::string>());
    return json::object();
  }
  return json{{"text", ui::app().ClipboardText()}};
}

json DriverFrontEnd::Commands::Cell(DriverFrontEnd&, const json& command, Wait*) {
  ui::DataGrid& grid = GridOfActiveForm(command);
  const int row = IntField(command, "row");
  const std::string field = StringField(command, "field");
  const std::string text = StringField(command, "text");
  return json{{"completed", ui::UserInput::GridCell(grid, row, field, text)}};
}

json DriverFrontEnd::Commands::Row(DriverFrontEnd&, const json& command, Wait*) {
  ui::DataGrid& grid = GridOfActiveForm(command);
  const int row = IntField(command, "row");
  return json{{"completed", ui::UserInput::GridRow(grid, row)}};
}

json DriverFrontEnd::Commands::Close(DriverFrontEnd&, const json& command, Wait*) {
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

json DriverFrontEnd::Commands::Cells(DriverFrontEnd&, const json& command, Wait*) {
  ui::DataGrid& grid = GridOfActiveForm(command);
  return json{{"completed", ui::UserInput::GridCells(grid, IntField(command, "row"), StringField(command, "field"),
                                                     IntField(command, "toRow"), StringField(command, "toField"))}};
}

// A click on a column's title, as in a window: the grid's tools sort by it
// (a second click reverses).
json DriverFrontEnd::Commands::Sort(DriverFrontEnd&, const json& command, Wait*) {
  ui::DataGrid& grid = GridOfActiveForm(command);
  const std::string field = StringField(command, "field");
  const auto columns = grid.DisplayColumns();
  const auto it =
      std::find_if(columns.begin(), columns.end(), [&](const ui::GridColumn& c) { return c.fieldName == field; });
  if (it == columns.end()) throw CommandError("the grid '" + grid.Name() + "' shows no column '" + field + "'");
  return json{{"completed", ui::UserInput::GridTitleClick(grid, static_cast<int>(it - columns.begin()))}};
}

json DriverFrontEnd::Commands::Popup(DriverFrontEnd&, const json& command, Wait*) {
  ui::Control& c = ControlOfActiveForm(command);
  return json{{"completed", ui::UserInput::Popup(c, StringField(command, "item"))}};
}

json DriverFrontEnd::Commands::File(DriverFrontEnd&, const json& command, Wait* dialog) {
  if (!dialog || dialog->kind != Wait::File) throw CommandError("no file dialog is open");
  const std::string path = StringField(command, "path");
  if (path.empty()) throw CommandError("field 'path' must not be empty");
  dialog->text = path;
  dialog->done = true;
  return json::object();
}

json DriverFrontEnd::Commands::AnswerInput(DriverFrontEnd&, const json& command, Wait* dialog) {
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

json DriverFrontEnd::Commands::AnswerMessage(DriverFrontEnd&, const json& command, Wait* dialog) {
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

json DriverFrontEnd::Commands::Pick(DriverFrontEnd&, const json& command, Wait* dialog) {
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
  if (dialog->kind == Wait::Pick && rows.size() != 1) throw CommandError("pick one row of the pick list");
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  dialog->picked = std::move(rows);
  dialog->done = true;
  return json::object();
}

json DriverFrontEnd::Commands::Cancel(DriverFrontEnd&, const json&, Wait* dialog) {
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

}  // namespace frontends::driver
