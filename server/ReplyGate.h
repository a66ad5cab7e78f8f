#pragma once
// ReplyGate: the way from a session writing a long reply on its own thread
// to the connection that sends it, with the room a slow client leaves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/MemoryBudget.h"
#include "server/RpcSession.h"

namespace server {

// The connection's side of a gate. Both are called from the writer's
// thread and must only hand the work to the connection's own.
class PieceTaker {
 public:
  virtual ~PieceTaker() = default;
  // Writes `piece` once the connection comes to it, then counts it off the
  // gate with written().
  virtual void takePiece(std::string piece) = 0;
  // The writer found no room within the write timeout.
  virtual void writerTimedOut() = 0;
};

// The pieces of a reply that the session writes on its own thread while
// its line runs: each is handed to the connection (its strand), which
// writes it. The
// writer waits while a piece's worth is still unwritten, so that two
// pieces at most are in the connection's hands, and gives up (the
// connection is abandoned) when no room comes within the write timeout.
class ReplyGate final : public ReplyStream {
 public:
  ReplyGate(std::weak_ptr<PieceTaker> owner, std::chrono::milliseconds timeout,
            std::shared_ptr<const std::atomic<bool>> stopping, MemoryBudget* memory)
      : owner_(std::move(owner)), timeout_(timeout), stopping_(std::move(stopping)), memory_(memory) {}
  ~ReplyGate() override { shut(); }

  // Hands a piece to the strand at once, whatever is unwritten.
  bool post(std::string piece) override {
    std::unique_lock lock(mutex_);
    if (shut_) return false;
    return hand(lock, std::move(piece));
  }

  bool whenRoom(std::size_t allowance, std::function<void()> resume) override {
    std::lock_guard lock(mutex_);
    if (shut_ || unwritten_ <= allowance) return true;
    allowance_ = allowance;
    resume_ = std::move(resume);
    return false;
  }

  bool send(std::string piece) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::unique_lock lock(mutex_);
    while (!shut_ && unwritten_ > piece.size()) {
      // A stopped server runs no handler: nothing would make room.
      if (stopping_ && *stopping_) shut_ = true;
      else if (std::chrono::steady_clock::now() >= deadline) {
        shut_ = true;
        lock.unlock();
        if (auto c = owner_.lock()) c->writerTimedOut();
        return false;
      } else {
        roomFreed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kStopCheck));
      }
    }
    if (shut_) return false;
    return hand(lock, std::move(piece));
  }
  // On the strand: `bytes` of pieces are written (or dropped).
  void written(std::size_t bytes) {
    if (!bytes) return;
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex_);
      bytes = std::min(bytes, unwritten_);
      unwritten_ -= bytes;
      if (memory_) memory_->release(bytes);
      if (resume_ && unwritten_ <= allowance_) resume = std::exchange(resume_, nullptr);
    }
    roomFreed_.notify_all();
    if (resume) resume();
  }
  // The connection takes nothing more: what it held is given back, and a
  // batch waiting for room goes on (to find the connection gone).
  void shut() noexcept {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex_);
      shut_ = true;
      if (memory_) memory_->release(unwritten_);
      unwritten_ = 0;
      resume = std::exchange(resume_, nullptr);
    }
    roomFreed_.notify_all();
    if (resume) {
      try {
        resume();
      } catch (...) {
      }
    }
  }
  std::size_t unwritten() {
    std::lock_guard lock(mutex_);
    return unwritten_;
  }

 private:
  // Counts the piece as unwritten under `lock`, then releases it and hands
  // the piece to the strand. False when the connection is gone.
  bool hand(std::unique_lock<std::mutex>& lock, std::string piece) {
    auto c = owner_.lock();
    if (!c) return false;
    take(piece.size());
    lock.unlock();
    c->takePiece(std::move(piece));
    return true;
  }

  // How often a writer waiting for room checks that the server still runs.
  static constexpr auto kStopCheck = std::chrono::milliseconds(100);

  std::weak_ptr<PieceTaker> owner_;
  const std::chrono::milliseconds timeout_;
  std::shared_ptr<const std::atomic<bool>> stopping_;
  MemoryBudget* memory_;
  std::mutex mutex_;
  std::condition_variable roomFreed_;
  // Bytes of pieces handed over and not written yet, charged to the budget
  // (the session admitted them while it built them).
  std::size_t unwritten_ = 0;
  std::size_t allowance_ = 0;
  std::function<void()> resume_;
  bool shut_ = false;

  // Under mutex_.
  void take(std::size_t bytes) {
    unwritten_ += bytes;
    if (memory_) memory_->force(bytes);
  }
};

}  // namespace server
