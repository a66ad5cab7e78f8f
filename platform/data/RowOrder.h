#pragma once
// The row order of a dataset: row position -> the slot where the row is
// stored. Until a row is inserted before the end, a row other than the last
// is removed or the rows are put in another order, position i is slot i and
// nothing is stored: a freshly loaded table of 100,000 rows costs no order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace platform::data {

class RowOrder {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Position i is slot i for every position.
  bool identity() const { return identity_; }
  // REQUIRES: i < size().
  std::uint32_t operator[](std::size_t i) const { return identity_ ? static_cast<std::uint32_t>(i) : slots_[i]; }

  // Positions 0..n-1 at slots 0..n-1.
  void assignIdentity(std::size_t n) {
    identity_ = true;
    size_ = n;
    std::vector<std::uint32_t>().swap(slots_);
  }
  void clear() { assignIdentity(0); }
  void assign(std::vector<std::uint32_t> order) {
    identity_ = false;
    size_ = order.size();
    slots_ = std::move(order);
  }
  // REQUIRES: pos <= size().
  void insert(std::size_t pos, std::uint32_t slot) {
    if (identity_ && pos == size_ && slot == size_) {
      ++size_;
      return;
    }
    materialize();
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(pos), slot);
    ++size_;
  }
  void push_back(std::uint32_t slot) { insert(size_, slot); }
  // REQUIRES: pos < size().
  void erase(std::size_t pos) {
    if (identity_ && pos + 1 == size_) {
      --size_;
      return;
    }
    materialize();
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(pos));
    --size_;
  }
  // Removes the positions whose slot satisfies `pred`, keeping the order.
  template <class Pred>
  void eraseIf(Pred pred) {
    materialize();
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), pred), slots_.end());
    size_ = slots_.size();
  }

 private:
  void materialize() {
    if (!identity_) return;
    slots_.resize(size_);
    std::iota(slots_.begin(), slots_.end(), std::uint32_t{0});
    identity_ = false;
  }

  bool identity_ = true;
  std::size_t size_ = 0;
  std::vector<std::uint32_t> slots_;  // not identity: the slot of each position
};

}  // namespace platform::data
