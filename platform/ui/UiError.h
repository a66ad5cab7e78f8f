#pragma once
// Failures of the user-interface platform itself.

#include <stdexcept>
#include <string>

namespace platform::ui {

// A misuse of a form or control: showing a visible form modally, a second
// front end, a grid row out of range, no front end set.
class UiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A user input that cannot happen: a click on a disabled or hidden control,
// a key to a control of a form that is not active. Raised by UserInput
// before anything runs; the front end tells its user (the driver replies
// ok:false) and nothing changes.
class InputRefused : public UiError {
 public:
  using UiError::UiError;
};

}  // namespace platform::ui
