/*
 * Moves rows between two threads in reusable batches. The producer copies each row into the batch
 * being filled and queues it when full; the consumer takes batches in order, shows each row
 * through a View and returns the emptied batch as a spare. One mutex guards the queue, the spares
 * and the end flags, and one condition variable wakes either side. The flags are not reset, so an
 * object serves a single run().
 */
#include "server/PipelinedRows.h"

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace server {

namespace {
constexpr std::size_t kQueuedBatches = 4;  // held for the consumer at most
}  // namespace

// One held row, read as the statement's own view would read it.
class PipelinedRows::View final : public RowView {
 public:
  View(const PipelinedRows& p, const Batch& b, std::size_t row) : p_(p), b_(b), row_(row) {}
  int columns() const override { return static_cast<int>(p_.textColumns_.size()); }
  bool isNull(int c) const override { return isText(c) && text_(c).null; }
  double real(int c) const override {
    // Cells lie row after row. With columns text, number, text the slots are 0, 0, 1, so column 2
    // of row 3 is texts[3 * 2 + 1].
    if (!isText(c)) return b_.numbers[row_ * static_cast<std::size_t>(p_.numbers_) + slot(c)];
    const std::string_view s = text(c);
    double d = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), d).ec != std::errc()) return 0;
    return d;
  }
  std::string_view text(int c) const override {
    if (isText(c)) {
      const Text& t = text_(c);
      return t.null ? std::string_view() : std::string_view(b_.bytes).substr(t.offset, t.size);
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, real(c));
    // The returned view points into scratch_, so the next number read as text through this View
    // overwrites it.
    scratch_.assign(buf, r.ptr);
    return scratch_;
  }

 private:
  bool isText(int c) const { return p_.textColumns_[static_cast<std::size_t>(c)]; }
  std::size_t slot(int c) const { return static_cast<std::size_t>(p_.slot_[static_cast<std::size_t>(c)]); }
  const Text& text_(int c) const { return b_.texts[row_ * static_cast<std::size_t>(p_.texts_) + slot(c)]; }

  const PipelinedRows& p_;
  const Batch& b_;
  std::size_t row_;
  mutable std::string scratch_;
};

PipelinedRows::PipelinedRows(std::vector<bool> textColumns, std::size_t batchRows)
    : textColumns_(std::move(textColumns)), batchRows_(batchRows ? batchRows : 1) {
  for (const bool text : textColumns_) slot_.push_back(text ? texts_++ : numbers_++);
}

void PipelinedRows::add(const RowView& row) {
  if (!filling_) {
    // Reached once per batch, not per row, which keeps the lock cheap.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!filling_) filling_ = std::make_unique<Batch>();
  Batch& b = *filling_;
  for (int c = 0; c < static_cast<int>(textColumns_.size()); ++c) {
    if (!textColumns_[static_cast<std::size_t>(c)]) {
      b.numbers.push_back(row.real(c));
      continue;
    }
    Text t;
    if (!row.isNull(c)) {
      const std::string_view s = row.text(c);
      // Offsets and sizes are 32-bit, so the text of one batch must stay within that range.
      if (b.bytes.size() + s.size() > UINT32_MAX) throw std::length_error("a batch of rows over 4 GiB of text");
      t = {static_cast<std::uint32_t>(b.bytes.size()), static_cast<std::uint32_t>(s.size()), false};
      b.bytes.append(s);
    }
    // A Null is pushed too, as the default Text, because the row arithmetic needs the same number
    // of entries in every row.
    b.texts.push_back(t);
  }
  if (++b.rows == batchRows_) hand(std::move(filling_));
}

void PipelinedRows::hand(std::unique_ptr<Batch> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A full queue holds the producer back. The failure is part of the condition because a failed
  // consumer no longer empties the queue, and the wait would not end.
  changed_.wait(lock, [&] { return consumerFailure_ || full_.size() < kQueuedBatches; });
  if (consumerFailure_) std::rethrow_exception(consumerFailure_);
  full_.push_back(std::move(batch));
  changed_.notify_all();
}

void PipelinedRows::consumeAll(const EachRow& consume) {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopped_ || produced_ || !full_.empty(); });
      // Tested before the queue, so batches still waiting are dropped once the producer has
      // failed.
      if (stopped_) return;
      if (full_.empty()) return;  // produced and all consumed
      batch = std::move(full_.front());
      full_.pop_front();
      changed_.notify_all();
    }
    // Runs without the lock, so the producer can go on filling and queueing meanwhile.
    for (std::size_t r = 0; r < batch->rows; ++r) consume(View(*this, *batch, r));
    batch->bytes.clear();
    batch->texts.clear();
    batch->numbers.clear();
    batch->rows = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(batch));
  }
}

void PipelinedRows::run(const std::function<void(const EachRow& add)>& produce, const EachRow& consume) {
  std::thread consumer([&] {
    try {
      consumeAll(consume);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      consumerFailure_ = std::current_exception();
      changed_.notify_all();
    }
  });
  std::exception_ptr producerFailure;
  try {
    produce([this](const RowView& row) { add(row); });
    // The last batch is usually partly filled and would otherwise stay behind.
    if (filling_ && filling_->rows > 0) hand(std::move(filling_));
  } catch (...) {
    // Held until after the join: destroying a thread that is still joinable ends the process.
    producerFailure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (producerFailure && !consumerFailure_) stopped_ = true;
    produced_ = true;
    changed_.notify_all();
  }
  consumer.join();
  // The consumer's failure came first when the producer met it in hand().
  if (consumerFailure_) std::rethrow_exception(consumerFailure_);
  if (producerFailure) std::rethrow_exception(producerFailure);
}

}  // namespace server
