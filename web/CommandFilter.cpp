/*
 * Decides which browser messages may become host commands. A message is parsed, its command is
 * looked up in a fixed table, and its fields are checked against that entry by name, type and
 * presence. The command passed on is built afresh from the listed fields instead of forwarding the
 * message. The result tells malformed input from refused input, and carries the message's id
 * beside the command, not in it.
 */
#include "web/CommandFilter.h"

#include <map>
#include <vector>

namespace web {

using nlohmann::json;

namespace {

enum class Type { String, Int, IntList, Bool, Windows };

// The row windows a page may ask for at once, and their size.
constexpr std::size_t kMaxWindows = 8;
// Compared with to - from, so [200, 1200] passes and [200, 1201] does not.
constexpr long long kMaxWindowRows = 1000;

// A field's presence and type are checked from its entry here; rules that span two fields, like
// the one for pick, are coded in FilterMessage.
struct Field {
  const char* name;
  Type type;
  bool required;
};

// Built once, on the first call. A new command or field must be entered here, since FilterMessage
// refuses names it does not find.
const std::map<std::string, std::vector<Field>>& Commands() {
  static const std::map<std::string, std::vector<Field>> commands = {
      {"focus", {{"control", Type::String, true}}},
      // Without a control, a key goes to the one that has the focus when
      // the host comes to it (the gateway names it).
      {"key", {{"control", Type::String, false}, {"key", Type::String, true}}},
      {"type", {{"control", Type::String, true}, {"text", Type::String, true}}},
      {"settext", {{"control", Type::String, true}, {"text", Type::String, true}}},
      {"click", {{"control", Type::String, true}}},
      {"cell",
       {{"grid", Type::String, true},
        {"row", Type::Int, true},
        {"field", Type::String, true},
        {"text", Type::String, true}}},
      {"row", {{"grid", Type::String, true}, {"row", Type::Int, true}}},
      {"cells",
       {{"grid", Type::String, true},
        {"row", Type::Int, true},
        {"field", Type::String, true},
        {"toRow", Type::Int, true},
        {"toField", Type::String, true}}},
      // A click on a column's title: the grid sorts by it.
      {"sort", {{"grid", Type::String, true}, {"field", Type::String, true}}},
      {"select", {{"control", Type::String, true}, {"start", Type::Int, true}, {"length", Type::Int, true}}},
      {"answer", {{"button", Type::String, true}, {"text", Type::String, false}}},
      {"pick", {{"row", Type::Int, false}, {"rows", Type::IntList, false}}},
      {"cancel", {}},
      {"close", {{"form", Type::String, true}}},
      {"popup", {{"control", Type::String, true}, {"item", Type::String, true}}},
      // The browser never names a path: it saves (a download) or sends the
      // file's name and content (an upload); the gateway picks the path.
      {"file", {{"save", Type::Bool, false}, {"name", Type::String, false}, {"content", Type::String, false}}},
      {"clipboard", {{"text", Type::String, false}}},
      // The rows a grid shows: {"DATASET":[from, to]}; the gateway keeps
      // them and asks the host for them (and only them).
      {"state", {{"rows", Type::Windows, false}}},
  };
  return commands;
}

bool HasType(const json& v, Type t) {
  switch (t) {
    case Type::String: return v.is_string();
    // Goes by how the number was parsed: 3 is accepted, but 3.0 is a float and is not.
    case Type::Int: return v.is_number_integer();
    case Type::Bool: return v.is_boolean();
    case Type::IntList:
      if (!v.is_array()) return false;
      // An empty list passes, as there is no element to object to.
      for (const json& e : v)
        if (!e.is_number_integer()) return false;
      return true;
    case Type::Windows:
      // An empty object is turned down; a page that wants no windows leaves the field out, as it
      // is optional.
      if (!v.is_object() || v.empty() || v.size() > kMaxWindows) return false;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const json& w = it.value();
        if (it.key().empty() || it.key().size() > 64 || it.key() == "*" || !w.is_array() || w.size() != 2 ||
            !w[0].is_number_integer() || !w[1].is_number_integer())
          return false;
        const long long from = w[0].get<long long>(), to = w[1].get<long long>();
        // The order matters: once `from` is known to be non-negative and `to` not below it, the
        // subtraction cannot overflow.
        if (from < 0 || to < from || to - from > kMaxWindowRows || to > 1000000000LL) return false;
      }
      return true;
  }
  return false;
}

// Refusals below pass the id along, while the malformed cases leave it empty.
FilterResult Fail(FilterResult::Kind kind, std::string error, std::optional<long long> id = std::nullopt) {
  FilterResult r;
  r.kind = kind;
  r.error = std::move(error);
  r.id = id;
  return r;
}

}  // namespace

FilterResult FilterMessage(const std::string& text) {
  // With exceptions turned off, a parse error gives a discarded value, which is tested next.
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return Fail(FilterResult::Malformed, "not JSON");
  if (!message.is_object()) return Fail(FilterResult::Malformed, "not an object");
  std::optional<long long> id;
  // The id is optional, but one that is present must be an integer, so even a null is malformed.
  // It is read before the command so that a refusal can carry it.
  if (auto it = message.find("id"); it != message.end()) {
    if (!it->is_number_integer()) return Fail(FilterResult::Malformed, "id is not an integer");
    id = it->get<long long>();
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Fail(FilterResult::Malformed, "no cmd");
  const auto& commands = Commands();
  auto known = commands.find(cmd->get<std::string>());
  if (known == commands.end()) return Fail(FilterResult::Refused, "refused: " + cmd->get<std::string>(), id);

  json out = {{"cmd", known->first}};
  // Driven by the table, not by the message: a missing optional field is simply left out of the
  // command, and a missing required one ends the check.
  for (const Field& f : known->second) {
    auto it = message.find(f.name);
    if (it == message.end()) {
      if (f.required) return Fail(FilterResult::Malformed, std::string("missing ") + f.name);
      continue;
    }
    if (!HasType(*it, f.type)) return Fail(FilterResult::Malformed, std::string("wrong type of ") + f.name);
    out[f.name] = *it;
  }
  // The reverse pass: one unlisted field refuses the whole message instead of being dropped. It
  // runs after the table's checks, so a message with both faults is reported as malformed.
  for (auto& [key, value] : message.items()) {
    (void)value;
    if (key == "cmd" || key == "id") continue;
    bool listed = false;
    for (const Field& f : known->second) listed = listed || key == f.name;
    if (!listed) return Fail(FilterResult::Refused, "refused field: " + key, id);
  }
  // Both fields are optional in the table, so the choice is enforced here. The two tests are equal
  // when both or neither is present; {"row":3} alone gives true and false, and passes.
  if (known->first == "pick" && out.contains("row") == out.contains("rows"))
    return Fail(FilterResult::Malformed, "pick wants row or rows");
  FilterResult r;
  r.kind = FilterResult::Pass;
  r.command = std::move(out);
  r.id = id;
  return r;
}

}  // namespace web
