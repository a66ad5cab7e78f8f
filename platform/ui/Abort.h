#pragma once
// The silent abort: an exception that ends the running user action without
// any message. Application::Dispatch swallows it; every other exception
// reaches the standard error report.

#include <exception>

namespace platform::ui {

class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Throws Abort. Dataset handlers use it to refuse an operation (an insert),
// the house MensErro with True to end the action after its message.
[[noreturn]] void SilentAbort();

}  // namespace platform::ui
