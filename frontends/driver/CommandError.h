#pragma once
// CommandError: a driver command that cannot run; its reply is
// {"ok":false,"error":what()}.
#include <stdexcept>

namespace frontends::driver {

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace frontends::driver
