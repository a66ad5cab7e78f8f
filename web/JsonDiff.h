#pragma once
// JsonDiff: the changes that turn one state snapshot into the next, so a
// browser that drew the first one receives only what changed.
//
//   patch := [op...]
//   op    := {"op":"set","path":[KEY|INDEX...],"value":ANY}
//          | {"op":"remove","path":[KEY|INDEX...]}
//
// Objects are compared key by key, arrays of the same length element by
// element; anything else that differs is set whole. Ops apply in order; an
// empty path sets the whole document.

#include <nlohmann/json.hpp>

namespace web {

nlohmann::json Diff(const nlohmann::json& before, const nlohmann::json& after);
// Applies a patch made by Diff (used by the tests and as the browser's
// reference behaviour).
void ApplyPatch(nlohmann::json& document, const nlohmann::json& patch);

}  // namespace web
