/*
 * Walks two JSON values side by side, notes where they part, and can replay those notes on a
 * document. One path array serves the whole recursion: each level pushes its key or index and
 * takes it off again before the next, so every op must copy the path as it stands.
 */
#include "web/JsonDiff.h"

namespace web {

using nlohmann::json;

namespace {

// From {"a":1,"b":2} to {"b":3,"c":4} this gives: remove a, set b to 3, set c to 4.
void DiffInto(const json& a, const json& b, json& path, json& ops) {
  if (a.type() == b.type() && a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (b.contains(it.key())) continue;
      json p = path;
      p.push_back(it.key());
      ops.push_back({{"op", "remove"}, {"path", std::move(p)}});
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
      path.push_back(it.key());
      auto old = a.find(it.key());
      if (old == a.end()) ops.push_back({{"op", "set"}, {"path", path}, {"value", *it}});
      else DiffInto(*old, *it, path, ops);
      path.erase(path.size() - 1);
    }
    return;
  }
  // Arrays of different lengths fall through and are set whole, so no op shifts the indexes that
  // later ops use.
  if (a.type() == b.type() && a.is_array() && a.size() == b.size()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      path.push_back(i);
      DiffInto(a[i], b[i], path, ops);
      path.erase(path.size() - 1);
    }
    return;
  }
  if (a != b) ops.push_back({{"op", "set"}, {"path", path}, {"value", b}});
}

}  // namespace

json Diff(const json& before, const json& after) {
  json ops = json::array();
  json path = json::array();
  DiffInto(before, after, path, ops);
  return ops;
}

void ApplyPatch(json& document, const json& patch) {
  for (const json& op : patch) {
    const json& path = op.at("path");
    if (path.empty()) {
      document = op.at("value");
      continue;
    }
    json* at = &document;
    // Stops one step early, because erasing or assigning needs the parent: ["rows",2,"v"] walks to
    // rows[2] and leaves "v" as last.
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
      at = path[i].is_string() ? &(*at)[path[i].get<std::string>()] : &(*at)[path[i].get<std::size_t>()];
    const json& last = path.back();
    if (op.at("op") == "remove") {
      if (last.is_string()) at->erase(last.get<std::string>());
      else at->erase(last.get<std::size_t>());
    } else if (last.is_string()) {
      (*at)[last.get<std::string>()] = op.at("value");
    } else {
      (*at)[last.get<std::size_t>()] = op.at("value");
    }
  }
}

}  // namespace web
