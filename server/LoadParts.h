#pragma once
// LoadParts: the parts of a large load read at once, each on a thread of
// its own, handed to the calling thread in chunks of whole rows so that the
// reply goes out in order while the later parts are still being read.
//
// A part's thread fills its chunk (filling(), then rowAdded() per row) and
// closes it when it is large enough; the caller drains the parts in order,
// writing each chunk as it comes. The chunks held are charged to the memory
// budget until they are written; a part that finds no room waits until the
// caller has written some (the part being drained never waits, so the load
// always moves on).
//
// Totals: a chunk keeps the sums of its rows from zero and whether every
// value is a whole number; while every value of the load so far is whole
// and small, the sums of whole chunks add up exactly, in any order.
// Otherwise the caller adds the chunk's rows one by one, in order, as a
// single read would, their months read back from the chunk's text (the
// shortest text that gives the same double), so that the totals are the
// same bits.
//
// Thread-safe as described; fail() wakes every waiter, which then throws.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/MemoryBudget.h"
#include "server/SessionState.h"

namespace server {

class LoadParts {
 public:
  struct Chunk {
    std::string text;                    // its rows, each after a ','
    std::vector<std::uint32_t> rowEnds;  // the offset after each row's ']'
    // What the session remembers of each row: its product code (after
    // its length, one byte) and its fingerprint.
    std::string products;
    std::vector<SessionState::Fingerprint> fingerprints;
    // REQUIRES: a product code of at most 255 bytes (the schema holds ten
    // characters).
    void remember(std::string_view product, SessionState::Fingerprint f) {
      if (product.size() > 255) throw std::length_error("a product code of more than 255 bytes");
      products.push_back(static_cast<char>(product.size()));
      products.append(product);
      fingerprints.push_back(f);
    }
    // Calls `each(product, fingerprint)` for every row, in order.
    template <class F>
    void eachRemembered(F&& each) const {
      std::size_t at = 0;
      for (const SessionState::Fingerprint f : fingerprints) {
        const auto n = static_cast<unsigned char>(products[at]);
        each(std::string_view(products).substr(at + 1, n), f);
        at += 1 + n;
      }
    }
    double sums[12] = {};  // of its rows, from zero
    double magnitude = 0;  // the sum of the values' magnitudes
    bool whole = true;     // every value a whole number
  };

  // The running totals of a load, added chunk by chunk or row by row.
  struct Totals {
    double sums[12] = {};
    double magnitude = 0;
    bool exact = true;  // every value so far whole, and their sum far from 2^53
    void addRow(const double (&months)[12]);
    // The chunk's rows, in order; exactly as addRow on each of them.
    void addChunk(const Chunk& c);
  };

  // `budget` may be null (nothing charged). The chunks held leave
  // `sendRoom` of it free (beside what it keeps for small calls), for the
  // reply's pieces on their way out.
  LoadParts(std::size_t parts, std::size_t chunkBytes, MemoryBudget* budget, std::size_t sendRoom);
  ~LoadParts();
  LoadParts(const LoadParts&) = delete;
  LoadParts& operator=(const LoadParts&) = delete;

  // On part i's thread: the chunk its rows go into; after writing a row's
  // text (",[...]") into it, rowAdded() with the row's months.
  Chunk& filling(std::size_t part) {
    Chunk& c = filling_[part];
    if (c.text.empty()) open(part);
    return c;
  }
  void rowAdded(std::size_t part, const double (&months)[12]);
  // On part i's thread once it has read its last row (or stopped): its
  // last chunk goes to the caller. `failed`: the load fails (fail()).
  void ended(std::size_t part, bool failed);
  // Ends the load: every waiter throws from now on.
  void fail();

  // On the calling thread, for parts 1, 2, ... in order: `write` gets each
  // chunk of the part as it is closed, until the part has ended, and
  // whether the chunk that comes after it (of this part or a next one) is
  // ready already. Throws std::runtime_error when the load failed.
  void drain(std::size_t part, const std::function<void(Chunk&, bool nextReady)>& write);

 private:
  void open(std::size_t part);             // on part's thread: room for a new chunk's rows
  void close(std::size_t part);            // on part's thread: the filling chunk goes to the queue
  bool nextReady(std::size_t part) const;  // under mutex_

  static constexpr std::size_t kRowRoom = 4096;  // more than one row's text
  const std::size_t chunkBytes_;
  std::vector<Chunk> filling_;         // each touched by its part's thread only
  std::vector<std::size_t> lastRows_;  // the rows of each part's last chunk
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::deque<Chunk>> ready_;
  std::vector<bool> ended_;
  std::size_t draining_ = 0;  // the part the caller writes now
  bool failed_ = false;
  std::size_t held_ = 0;  // bytes of chunks in the queues
  MemoryBudget::Reservation charged_;
};

// What the session will remember of a large load's rows, added to its
// table on a thread of its own while the reply is written, in the order
// given. add() and finish() from one thread; the table is the caller's
// again once finish() returns (which rethrows a failure of the thread).
class RememberedRows {
 public:
  explicit RememberedRows(SessionState::Rows& seen);
  ~RememberedRows();
  RememberedRows(const RememberedRows&) = delete;
  RememberedRows& operator=(const RememberedRows&) = delete;

  // A chunk's products and fingerprints (LoadParts::Chunk), taken.
  void add(std::string products, std::vector<SessionState::Fingerprint> fingerprints);
  // One row, gathered with the next ones before they are handed over.
  void add(std::string_view product, SessionState::Fingerprint f);
  void finish();

 private:
  void run();

  SessionState::Rows& seen_;
  LoadParts::Chunk gathering_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, std::vector<SessionState::Fingerprint>>> queue_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace server
