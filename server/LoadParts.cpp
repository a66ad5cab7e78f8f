#include "server/LoadParts.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace server {

namespace {

// Whole numbers whose magnitudes add up to less than this add up exactly
// in doubles, in any order.
constexpr double kExactSums = 4503599627370496.0;  // 2^52

bool isWhole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

// What a chunk holds in memory, about: its text, the row ends, what the
// session will remember of each row.
std::size_t chunkBytes(const LoadParts::Chunk& c) {
  return c.text.capacity() + c.rowEnds.capacity() * sizeof(std::uint32_t) + c.products.capacity() +
         c.fingerprints.capacity() * sizeof(SessionState::Fingerprint);
}

// The twelve months at the end of a row's text, the row ending just before
// `end` with its ']' (the months are the last cells, numbers only).
void monthsBefore(const std::string& text, std::size_t end, double (&months)[12]) {
  std::size_t stop = end - 1;  // the ']'
  for (int m = 11; m >= 0; --m) {
    const std::size_t comma = text.rfind(',', stop - 1);
    const char* first = text.data() + comma + 1;
    double v = 0;
    if (std::from_chars(first, text.data() + stop, v).ec != std::errc()) v = 0;  // "null": never stored
    months[m] = v;
    stop = comma;
  }
}

}  // namespace

void LoadParts::Totals::addRow(const double (&months)[12]) {
  for (int m = 0; m < 12; ++m) {
    sums[m] += months[m];
    magnitude += std::fabs(months[m]);
    if (!isWhole(months[m])) exact = false;
  }
  if (magnitude >= kExactSums) exact = false;
}

void LoadParts::Totals::addChunk(const Chunk& c) {
  if (exact && c.whole && magnitude + c.magnitude < kExactSums) {
    for (int m = 0; m < 12; ++m) sums[m] += c.sums[m];
    magnitude += c.magnitude;
    return;
  }
  const std::size_t rows = c.rowEnds.size();
  double months[12];
  for (std::size_t r = 0; r < rows; ++r) {
    monthsBefore(c.text, c.rowEnds[r], months);
    addRow(months);
  }
}

LoadParts::LoadParts(std::size_t parts, std::size_t chunkBytes, MemoryBudget* budget, std::size_t sendRoom)
    : chunkBytes_(chunkBytes ? chunkBytes : 256 * 1024),
      filling_(parts),
      lastRows_(parts, 0),
      ready_(parts),
      ended_(parts, false),
      charged_(budget, budget ? budget->reserveForSmall() + sendRoom : 0) {}

LoadParts::~LoadParts() = default;

void LoadParts::rowAdded(std::size_t part, const double (&months)[12]) {
  Chunk& c = filling_[part];
  c.rowEnds.push_back(static_cast<std::uint32_t>(c.text.size()));
  for (int m = 0; m < 12; ++m) {
    c.sums[m] += months[m];
    c.magnitude += std::fabs(months[m]);
    if (!isWhole(months[m])) c.whole = false;
  }
  if (c.text.size() >= chunkBytes_) close(part);
}

void LoadParts::open(std::size_t part) {
  // As many rows as the last chunk had, and a few more: no vector grows by
  // doubling past what it needs.
  Chunk& c = filling_[part];
  c.text.reserve(chunkBytes_ + kRowRoom);
  const std::size_t rows = lastRows_[part] + lastRows_[part] / 8 + 8;
  c.rowEnds.reserve(rows);
  c.fingerprints.reserve(rows);
  c.products.reserve(rows * 8);
}

void LoadParts::close(std::size_t part) {
  Chunk& c = filling_[part];
  if (c.rowEnds.empty()) return;
  lastRows_[part] = c.rowEnds.size();
  const std::size_t bytes = chunkBytes(c);
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) throw std::runtime_error("the load was stopped");
  ready_[part].push_back(std::move(c));
  c = Chunk{};
  held_ += bytes;
  changed_.notify_all();
  // A part ahead of the one being written waits for room in the budget;
  // the one being written goes on (its chunks go out at once, charged as
  // the reply's pieces then).
  while (!failed_ && !charged_.growTo(held_) && part != draining_) changed_.wait(lock);
  if (failed_) throw std::runtime_error("the load was stopped");
}

void LoadParts::ended(std::size_t part, bool failed) {
  if (failed) {
    fail();
  } else {
    try {
      close(part);
    } catch (...) {
      fail();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_[part] = true;
  changed_.notify_all();
}

void LoadParts::fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  changed_.notify_all();
}

bool LoadParts::nextReady(std::size_t part) const {
  for (std::size_t p = part; p < ready_.size(); ++p) {
    if (!ready_[p].empty()) return true;
    if (!ended_[p]) return false;
  }
  return false;
}

void LoadParts::drain(std::size_t part, const std::function<void(Chunk&, bool nextReady)>& write) {
  std::unique_lock<std::mutex> lock(mutex_);
  draining_ = part;
  changed_.notify_all();
  for (;;) {
    changed_.wait(lock, [&] { return failed_ || ended_[part] || !ready_[part].empty(); });
    if (failed_) throw std::runtime_error("the load was stopped");
    if (ready_[part].empty()) return;  // ended, and every chunk written
    Chunk c = std::move(ready_[part].front());
    ready_[part].pop_front();
    // Taken off the held bytes before it is written: the reply's piece is
    // charged on its own.
    held_ -= std::min(held_, chunkBytes(c));
    if (charged_.bytes() > held_) charged_.forceTo(held_);
    changed_.notify_all();
    const bool next = nextReady(part);
    lock.unlock();
    try {
      write(c, next);
    } catch (...) {
      lock.lock();
      failed_ = true;
      changed_.notify_all();
      throw;
    }
    c = Chunk{};  // freed before the next is taken
    lock.lock();
  }
}

RememberedRows::RememberedRows(SessionState::Rows& seen) : seen_(seen), thread_([this] { run(); }) {}

RememberedRows::~RememberedRows() {
  try {
    finish();
  } catch (...) {
  }
}

void RememberedRows::add(std::string products, std::vector<SessionState::Fingerprint> fingerprints) {
  if (!gathering_.fingerprints.empty())
    add(std::move(gathering_.products), std::exchange(gathering_.fingerprints, {}));
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.emplace_back(std::move(products), std::move(fingerprints));
  changed_.notify_one();
}

void RememberedRows::add(std::string_view product, SessionState::Fingerprint f) {
  constexpr std::size_t kGathered = 1024;
  gathering_.remember(product, f);
  if (gathering_.fingerprints.size() < kGathered) return;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.emplace_back(std::exchange(gathering_.products, {}), std::exchange(gathering_.fingerprints, {}));
  changed_.notify_one();
}

void RememberedRows::finish() {
  if (!thread_.joinable()) return;
  if (!gathering_.fingerprints.empty())
    add(std::exchange(gathering_.products, {}), std::exchange(gathering_.fingerprints, {}));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_one();
  }
  thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void RememberedRows::run() {
  for (;;) {
    std::pair<std::string, std::vector<SessionState::Fingerprint>> rows;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      rows = std::move(queue_.front());
      queue_.pop_front();
    }
    if (failure_) continue;  // drained, unread
    try {
      LoadParts::Chunk held;
      held.products = std::move(rows.first);
      held.fingerprints = std::move(rows.second);
      held.eachRemembered(
          [this](std::string_view product, SessionState::Fingerprint f) { seen_.set(std::string(product), f); });
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
}

}  // namespace server
