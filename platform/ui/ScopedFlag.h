#pragma once
// ScopedFlag: raises a bool for the length of a scope and lowers it again on
// the way out, exceptions included. The controls use it for their
// re-entrancy guards (closing, realigning, committing an edit).

namespace platform::ui {

class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace platform::ui
