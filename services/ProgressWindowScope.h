#pragma once
// ProgressWindowScope: the progress window open for the life of a scope.
// The constructor calls ActiveShowAvi, the destructor DeactiveShowAvi, so
// the window closes however the scope ends and an exception goes on past
// it unchanged:
//
//   {
//     services::ProgressWindowScope progress(app().MainForm(), 1, msg);
//     ... calls to the server ...
//   }  // DeactiveShowAvi here, on return and on an exception alike
//
// A constructor that throws (ActiveShowAvi failed) leaves nothing to close.
// REQUIRES: the front end's HideProgress does not throw (the destructor is
// noexcept).

#include <string>

#include "services/HouseUtils.h"

namespace services {

class ProgressWindowScope {
 public:
  ProgressWindowScope(platform::ui::Form* mainForm, int kind, const std::string& text = "") {
    ActiveShowAvi(mainForm, kind, text);
  }
  ~ProgressWindowScope() { DeactiveShowAvi(); }
  ProgressWindowScope(const ProgressWindowScope&) = delete;
  ProgressWindowScope& operator=(const ProgressWindowScope&) = delete;
};

}  // namespace services
