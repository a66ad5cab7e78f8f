#pragma once
// Shared set-up of the platform/ui tests: a fresh application with a
// scripted front end, and an event trace that renders as one string.

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/ScriptedFrontEnd.h"

namespace uitest {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::app().Reset();
    platform::ui::app().SetFrontEnd(&fe);
  }
  void TearDown() override {
    platform::ui::app().Reset();
    platform::ui::app().SetFrontEnd(nullptr);
  }

  platform::ui::ScriptedFrontEnd fe;
};

// Events appended as words: "exit:edtA enter:edtB".
struct Trace {
  std::string text;
  void Add(const std::string& word) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  std::string Take() {
    std::string t = text;
    text.clear();
    return t;
  }
};

}  // namespace uitest
