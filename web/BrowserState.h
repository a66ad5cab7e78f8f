#pragma once
// BrowserState: the gateway's copy of what a browser was sent of its
// screen, kept from the host's answers to `state` with `since` and `rows`
// (whole forms and partial ones, doc/driver.md), and the patch (JsonDiff)
// that brings the browser's copy up to date after each answer.
//
// The copy is the driver's snapshot with each dataset's rows kept by their
// row number, so a window that moves adds and drops rows instead of
// shifting every one:
//
//   dataset := {the snapshot dataset's properties, "rowCount", "from", "to",
//               "rows":{"ROW":[variant...]...}, "display":{"ROW":[text...]...}}
//
// rows and display hold the rows from..to-1 the host last answered.

#include <nlohmann/json.hpp>

namespace web {

class BrowserState {
 public:
  // Takes one host answer; returns the patch from the previous copy to the
  // new one (empty when nothing changed). Throws std::invalid_argument when
  // the answer does not fit the copy (a partial form it does not have):
  // the copy is then left as it was, and the host is to be asked again
  // without `since`.
  nlohmann::json Apply(const nlohmann::json& answer);
  const nlohmann::json& Current() const { return current_; }
  bool Empty() const { return current_.is_null(); }

 private:
  nlohmann::json current_;
};

}  // namespace web
