#pragma once
// DescriptionError: a value of a form description that a control class does
// not take (an unknown enum name, a reference to a missing component). The
// loader reports it with the line of the value or of the property.

#include <stdexcept>
#include <string>

namespace platform::ui {

class DescriptionError : public std::runtime_error {
 public:
  // Which line the message belongs to.
  enum class At { Value, Property };
  DescriptionError(At at, const std::string& message) : std::runtime_error(message), at_(at) {}
  At Where() const { return at_; }

 private:
  At at_;
};

}  // namespace platform::ui
