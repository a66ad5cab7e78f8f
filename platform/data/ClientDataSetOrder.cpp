// The order of a dataset's rows as a view (a sorted grid).

#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataError.h"

namespace platform::data {

// The checks run before anything is assigned, so a refused order leaves the dataset as it was.
void ClientDataSet::Reorder(const std::vector<int>& order) {
  RequireActive();
  if (IsEditing()) throw DataError("Reorder: the dataset '" + name_ + "' is being edited");
  const int n = RecordCount();
  if (static_cast<int>(order.size()) != n) throw DataError("Reorder: the order does not hold every row");
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (int i : order) {
    // n entries, all in range and none repeated, must cover each position exactly once.
    if (i < 0 || i >= n || seen[static_cast<std::size_t>(i)]) throw DataError("Reorder: the order is no permutation");
    seen[static_cast<std::size_t>(i)] = true;
  }
  std::vector<std::uint32_t> next;
  next.reserve(order_.size());
  int current = current_;
  for (int i = 0; i < n; ++i) {
    // Compared with current_, which keeps its old value until the loop ends: with order {2,0,1}
    // and current_ 0 the row moves to position 1. An empty dataset keeps -1.
    if (order[static_cast<std::size_t>(i)] == current_) current = i;
    next.push_back(order_[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
  }
  order_.assign(std::move(next));
  current_ = current;
  NotifyData();
}

}  // namespace platform::data
