#pragma once
// MemoryBudget: one count of the bytes that client requests and their
// replies hold across all connections (buffered lines, decoded requests,
// replies being built and waiting to be sent), against a fixed limit. A
// request or a reply that would take the server past it is refused instead
// of being allowed to exhaust the memory that every other client needs.
//
// Thread-safe. Reservations are released by their owner (Reservation does it
// on destruction).

#include <atomic>
#include <cstddef>

namespace server {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  // Takes `bytes` when they fit under the limit with `keepFree` bytes left
  // over; false (nothing taken) when not. Large requests keep a part of the
  // budget free, so that the small calls of everyone else still fit while a
  // few huge lines hold the rest.
  bool tryReserve(std::size_t bytes, std::size_t keepFree = 0) {
    const std::size_t cap = keepFree < limit_ ? limit_ - keepFree : 0;
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > cap || used > cap - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  // The part of the budget that a large request leaves to the others.
  std::size_t reserveForSmall() const { return limit_ / 16; }
  void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  // Counts bytes that are held already (a reply admitted while it was built,
  // handed on to be sent): never refused, so that the count stays true.
  void force(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }

  std::size_t used() const { return used_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_; }

  // Bytes held for one owner, given back when it is destroyed or reset.
  class Reservation {
   public:
    Reservation() = default;
    explicit Reservation(MemoryBudget* budget, std::size_t keepFree = 0) : budget_(budget), keepFree_(keepFree) {}
    Reservation(Reservation&& o) noexcept : budget_(o.budget_), keepFree_(o.keepFree_), bytes_(o.bytes_) {
      o.bytes_ = 0;
    }
    Reservation& operator=(Reservation&& o) noexcept {
      if (this != &o) {
        reset();
        budget_ = o.budget_;
        keepFree_ = o.keepFree_;
        bytes_ = o.bytes_;
        o.bytes_ = 0;
      }
      return *this;
    }
    ~Reservation() { reset(); }
    // Grows the reservation to `total` bytes; false (unchanged) when that does not fit.
    bool growTo(std::size_t total) {
      if (!budget_ || total <= bytes_) return true;
      if (!budget_->tryReserve(total - bytes_, keepFree_)) return false;
      bytes_ = total;
      return true;
    }
    // Sets the reservation to `total` bytes already held: a growth is
    // counted even past the limit (see force()).
    void forceTo(std::size_t total) {
      if (!budget_) return;
      if (total > bytes_) budget_->force(total - bytes_);
      else budget_->release(bytes_ - total);
      bytes_ = total;
    }
    void reset() {
      if (budget_ && bytes_) budget_->release(bytes_);
      bytes_ = 0;
    }
    std::size_t bytes() const { return bytes_; }

   private:
    MemoryBudget* budget_ = nullptr;
    std::size_t keepFree_ = 0;
    std::size_t bytes_ = 0;
  };

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace server
