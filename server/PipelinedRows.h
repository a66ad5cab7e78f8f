#pragma once
// PipelinedRows: the rows of a statement passed from the thread that steps
// it to a second thread that consumes them (a reply's text), in batches
// copied out of the statement, so that stepping and writing run side by
// side instead of one after the other.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/Database.h"

namespace server {

class PipelinedRows {
 public:
  // `textColumns[c]`: column c is held as text (and Null), else as a number.
  explicit PipelinedRows(std::vector<bool> textColumns, std::size_t batchRows = 1024);

  // Runs `produce` on this thread, handing each row it steps to the `add`
  // it is given, and `consume` on a second thread for every row, in order.
  // Returns when both are done. An exception of either is rethrown here
  // (the first that happened), once the other has stopped: the producer
  // stops at its next row, the consumer at its next batch.
  void run(const std::function<void(const EachRow& add)>& produce, const EachRow& consume);

 private:
  struct Text {
    std::uint32_t offset = 0, size = 0;
    bool null = true;
  };
  struct Batch {
    std::string bytes;
    std::vector<Text> texts;
    std::vector<double> numbers;
    std::size_t rows = 0;
  };
  class View;

  void add(const RowView& row);
  void hand(std::unique_ptr<Batch> batch);  // to the consumer; throws its failure
  void consumeAll(const EachRow& consume);

  std::vector<bool> textColumns_;
  std::vector<int> slot_;  // per column: its index among texts or among numbers
  int texts_ = 0, numbers_ = 0;
  std::size_t batchRows_;

  std::unique_ptr<Batch> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> full_;    // for the consumer, in order
  std::vector<std::unique_ptr<Batch>> spare_;  // consumed, for reuse
  bool produced_ = false;                      // no more batches come
  bool stopped_ = false;                       // the producer failed: the consumer stops
  std::exception_ptr consumerFailure_;
};

}  // namespace server
