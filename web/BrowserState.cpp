/*
 * Turns each host answer into a patch for the browser while bringing the stored copy to the same
 * state. Apply checks the answer's forms against the copy, writes the top-level properties,
 * prepares the forms that cannot be changed where they stand, and then emits the form operations.
 * The merging helpers take an `ops` array and a `path`, and append the operations for a value as
 * they write it into the copy. Operations come from comparing old with new, so each comparison has
 * to precede its write.
 */
#include "web/BrowserState.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/JsonDiff.h"

namespace web {

using nlohmann::json;

namespace {

// These keys describe the row window. Window rebuilds them or MergeDataSet applies them row by
// row, so the plain property copy skips them.
bool IsRowsKey(const std::string& key) {
  return key == "rows" || key == "display" || key == "from" || key == "rowCount" || key == "updated";
}

// The ops that turn `before` into `after`, under `path`.
void Emit(json& ops, const json& path, const json& before, const json& after) {
  // Diff's paths are relative to the two values compared, so `path` goes in front: under
  // ["forms",0], an operation on ["caption"] becomes one on ["forms",0,"caption"].
  for (json& op : Diff(before, after)) {
    json full = path;
    for (const json& k : op["path"]) full.push_back(k);
    op["path"] = std::move(full);
    ops.push_back(std::move(op));
  }
}

// object[key] = value, and the ops that say so.
void Put(json& ops, json path, json& object, const std::string& key, json value) {
  path.push_back(key);
  // Has to run before the assignment below, which overwrites the old value compared here. A new
  // key is sent whole, and `value` is copied into the operation because it is moved afterwards.
  if (auto it = object.find(key); it != object.end()) Emit(ops, path, *it, value);
  else ops.push_back({{"op", "set"}, {"path", std::move(path)}, {"value", value}});
  object[key] = std::move(value);
}

// A host dataset's window by row number: from, to, rowCount, rows, display.
json Window(const json& host) {
  const json& rows = host.at("rows");
  const json& display = host.at("display");
  // One index walks both arrays below, so they must be equally long.
  if (!rows.is_array() || !display.is_array() || rows.size() != display.size())
    throw std::invalid_argument("a dataset's rows and display differ");
  const long long from = host.value("from", 0LL);
  json byRow = json::object(), texts = json::object();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The key is the row's absolute number: `from` 10 with three rows gives "10", "11" and "12",
    // and `to` becomes 13, one past the last. A row keeps its key when the window moves.
    const std::string key = std::to_string(from + static_cast<long long>(i));
    byRow[key] = rows[i];
    texts[key] = display[i];
  }
  const long long to = from + static_cast<long long>(rows.size());
  return json{{"from", from},
              {"to", to},
              {"rowCount", host.value("rowCount", to)},
              {"rows", std::move(byRow)},
              {"display", std::move(texts)}};
}

json BrowserDataSet(const json& host) {
  json out = json::object();
  for (auto it = host.begin(); it != host.end(); ++it)
    if (!IsRowsKey(it.key())) out[it.key()] = it.value();
  // Written after the other properties, so the window's values win, also over a `to` sent by the
  // host.
  json window = Window(host);
  for (auto& [key, value] : window.items()) out[key] = std::move(value);
  return out;
}

json BrowserForm(const json& host) {
  json out = host;
  if (auto ds = out.find("datasets"); ds != out.end() && ds->is_object())
    for (auto& [name, d] : ds->items()) d = BrowserDataSet(d);
  return out;
}

void MergeDataSet(json& ops, const json& path, json& ds, const json& change) {
  for (auto it = change.begin(); it != change.end(); ++it)
    if (!IsRowsKey(it.key())) Put(ops, path, ds, it.key(), it.value());
  // A new window replaces the old one through Put, so rows present in both are compared under the
  // same key. Without rows, a changed `from` is ignored and only the count is taken.
  if (change.contains("rows")) {
    json window = Window(change);
    for (auto& [key, value] : window.items()) Put(ops, path, ds, key, std::move(value));
  } else if (change.contains("rowCount")) {
    Put(ops, path, ds, "rowCount", change["rowCount"]);
  }
  // Comes after any new window so that single rows land on top of it: [12, values, texts] replaces
  // rows["12"] and display["12"].
  if (auto updated = change.find("updated"); updated != change.end()) {
    for (const json& u : *updated) {
      if (!u.is_array() || u.size() != 3 || !u[0].is_number_integer())
        throw std::invalid_argument("an updated row is [row, values, texts]");
      const std::string key = std::to_string(u[0].get<long long>());
      json rowsPath = path, displayPath = path;
      rowsPath.push_back("rows");
      displayPath.push_back("display");
      Put(ops, rowsPath, ds["rows"], key, u[1]);
      Put(ops, displayPath, ds["display"], key, u[2]);
    }
  }
}

// A partial form's changes applied to the browser's form.
void Merge(json& ops, const json& path, json& form, const json& change) {
  for (auto it = change.begin(); it != change.end(); ++it) {
    const std::string& key = it.key();
    // The flag describes the answer, not the form, so it is kept out of the copy.
    if (key == "partial") continue;
    json sub = path;
    sub.push_back(key);
    if (key == "controls" || key == "grids") {
      // Merged by name: an entry the change names gets the new value whole, and the others stay.
      for (auto c = it->begin(); c != it->end(); ++c) Put(ops, sub, form[key], c.key(), c.value());
    } else if (key == "datasets") {
      for (auto d = it->begin(); d != it->end(); ++d) {
        json at = sub;
        at.push_back(d.key());
        MergeDataSet(ops, at, form[key][d.key()], d.value());
      }
    } else {
      Put(ops, path, form, key, it.value());
    }
  }
}

}  // namespace

json BrowserState::Apply(const json& answer) {
  if (!answer.is_object() || !answer.contains("forms") || !answer["forms"].is_array())
    throw std::invalid_argument("a state has forms");
  const json& forms = answer["forms"];
  json ops = json::array();
  // oldForms has to be a reference into the copy, not a copy of it, because addresses taken from
  // it are compared with currentForms later. The static array gives it something to refer to
  // before the first answer.
  static const json kNoForms = json::array();
  const json& oldForms = current_.is_null() ? kNoForms : current_.at("forms");

  // Everything checked before anything changes.
  std::map<std::string, std::size_t> byName;
  // emplace keeps the first of several forms with the same name, so a partial form resolves to the
  // lowest index.
  for (std::size_t i = 0; i < oldForms.size(); ++i) byName.emplace(oldForms[i].value("name", ""), i);
  std::vector<const json*> bases(forms.size(), nullptr);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const json& f = forms[i];
    if (!f.is_object()) throw std::invalid_argument("a form is an object");
    const json datasets = f.value("datasets", json::object());
    if (!datasets.is_object()) throw std::invalid_argument("a form's datasets are an object");
    if (!f.value("partial", false)) {
      for (auto& [name, d] : datasets.items())
        if (!d.is_object() || !d.contains("rows") || !d.contains("display"))
          throw std::invalid_argument("dataset '" + name + "' has no rows");
      continue;
    }
    auto at = byName.find(f.value("name", ""));
    if (at == byName.end()) throw std::invalid_argument("a partial form the copy does not have");
    const json& base = oldForms[at->second];
    for (auto& [name, d] : datasets.items())
      if (!base.contains("datasets") || !base.at("datasets").contains(name) || !d.is_object())
        throw std::invalid_argument("a change of dataset '" + name + "' the copy does not have");
    bases[i] = &base;
  }

  if (current_.is_null()) current_ = json{{"forms", json::array()}};
  // The pointers in `bases` stay valid while other keys are added or erased, since nlohmann::json
  // keeps object members in a std::map, whose nodes do not move.
  json& currentForms = current_["forms"];
  for (auto it = answer.begin(); it != answer.end(); ++it)
    if (it.key() != "forms") Put(ops, json::array(), current_, it.key(), it.value());
  // Collected first, because erasing inside the loop would invalidate its iterator.
  std::vector<std::string> gone;
  for (auto it = current_.begin(); it != current_.end(); ++it)
    if (it.key() != "forms" && !answer.contains(it.key())) gone.push_back(it.key());
  for (const std::string& key : gone) {
    ops.push_back({{"op", "remove"}, {"path", json::array({key})}});
    current_.erase(key);
  }

  // A partial form where it stood is changed in place; any other is made
  // anew (from a copy of where it stood before) and compared whole.
  std::vector<json> made(forms.size());
  std::vector<bool> inPlace(forms.size(), false);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Equal addresses mean the form keeps its index. With old forms A, B and a partial B as the
    // only answer, B's base is at 1 but its place is 0, so it is built apart and compared with A.
    if (bases[i] && i < currentForms.size() && bases[i] == &currentForms[i]) {
      inPlace[i] = true;
    } else if (bases[i]) {
      made[i] = *bases[i];
      // These operations are dropped: they start from the base, while the browser holds another
      // form at this index. Emit makes the right ones below.
      json ignored = json::array();
      Merge(ignored, json::array(), made[i], forms[i]);
    } else {
      made[i] = BrowserForm(forms[i]);
    }
  }
  json next = json::array();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const json path = json::array({"forms", i});
    if (inPlace[i]) {
      Merge(ops, path, currentForms[i], forms[i]);
    } else if (i < currentForms.size()) {
      Emit(ops, path, currentForms[i], made[i]);
    } else {
      ops.push_back({{"op", "set"}, {"path", path}, {"value", made[i]}});
    }
  }
  // Removed from the end so the remaining indexes stay valid: going from five forms to three
  // removes 4, then 3.
  for (std::size_t i = currentForms.size(); i > forms.size(); --i)
    ops.push_back({{"op", "remove"}, {"path", json::array({"forms", i - 1})}});
  // Forms are moved out only now, as the loops above still read them.
  for (std::size_t i = 0; i < forms.size(); ++i)
    next.push_back(inPlace[i] ? std::move(currentForms[i]) : std::move(made[i]));
  currentForms = std::move(next);
  return ops;
}

}  // namespace web
