#pragma once
// ReplyQueue: the bytes a connection writes: those of the write under way,
// then all that came meanwhile, to write next. With each, how many of its
// bytes are pieces of a streamed reply (the gate counts those off once they
// are written or dropped).

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace server {

class ReplyQueue {
 public:
  // The bytes of the write under way.
  const std::string& writing() const { return wout_; }
  // A write begins with `bytes`.
  void start(std::string bytes, std::size_t pieces) {
    wout_ = std::move(bytes);
    wpieces_ = pieces;
  }
  // `bytes` wait behind the write under way.
  void queue(std::string bytes, std::size_t pieces) {
    if (pout_.empty()) pout_ = std::move(bytes);
    else pout_ += bytes;
    ppieces_ += pieces;
  }
  // The write under way is done; returns the bytes of pieces it held.
  std::size_t written() {
    std::string().swap(wout_);
    return std::exchange(wpieces_, 0);
  }
  // The waiting bytes become the next write; false when none wait.
  bool next() {
    if (pout_.empty()) return false;
    wout_.swap(pout_);
    std::string().swap(pout_);
    wpieces_ = std::exchange(ppieces_, 0);
    return true;
  }
  bool waiting() const { return !pout_.empty(); }
  // The waiting bytes are dropped; returns the bytes of pieces they held.
  std::size_t dropWaiting() {
    std::string().swap(pout_);
    return std::exchange(ppieces_, 0);
  }
  // Bytes not yet written.
  std::size_t unsent() const { return wout_.size() + pout_.size(); }
  // The same, pieces aside.
  std::size_t unsentReplies() const {
    return (wout_.size() - std::min(wpieces_, wout_.size())) + (pout_.size() - std::min(ppieces_, pout_.size()));
  }

 private:
  std::string wout_;  // being written
  std::string pout_;  // to write next
  std::size_t wpieces_ = 0, ppieces_ = 0;
};

}  // namespace server
