#pragma once
// SessionState: what the server remembers of one client connection between
// its calls. Owned by the connection's RpcSession and handed to each call's
// rdmCalcOrcaOper; calls of one connection run one at a time, so it needs no
// lock of its own.
//
// It holds, for the budget items this connection loaded last, a fingerprint
// of each product row's twelve month values as the connection last saw them
// (loaded or saved itself). A complete-list save compares the stored rows with
// them, so that it does not put back values over a change this connection
// never saw. An item it does not hold is unknown: nothing to compare with.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <tuple>
#include <unordered_map>

namespace server {

// The key of one budget item (ITEMORCAMENTO).
struct BudgetItemKey {
  std::string year;
  std::int64_t version = 0;
  std::string branch;
  std::string expense;
  friend bool operator==(const BudgetItemKey&, const BudgetItemKey&) = default;
};

class SessionState {
 public:
  using Fingerprint = std::uint64_t;
  // Product code -> fingerprint of its row.
  using Rows = std::unordered_map<std::string, Fingerprint>;

  // At most this many items, and this many rows over all of them, are held;
  // the least recently used items go first.
  static constexpr std::size_t kMaxItems = 8;
  static constexpr std::size_t kMaxRows = 200000;

  // Of the twelve month values, bit for bit (0 and -0 alike, as the storage
  // does not keep the sign of a zero).
  static Fingerprint fingerprint(const double (&months)[12]);

  // Replaces what is held of `key` by the rows just loaded; an item larger
  // than kMaxRows is forgotten instead.
  void rememberItem(const BudgetItemKey& key, Rows rows);
  void forgetItem(const BudgetItemKey& key);
  // The rows held of `key`, or nullptr when the item is unknown. Marks it as
  // recently used. The pointer lives until the next change of this state.
  const Rows* rows(const BudgetItemKey& key);
  // Changes one row of a held item (a no-op for an unknown item).
  void rememberRow(const BudgetItemKey& key, const std::string& product, Fingerprint f);
  void forgetRow(const BudgetItemKey& key, const std::string& product);

  std::size_t itemCount() const { return items_.size(); }

 private:
  struct Item {
    BudgetItemKey key;
    Rows rows;
  };
  Item* find(const BudgetItemKey& key);
  void trim();

  std::list<Item> items_;  // most recently used first
  std::size_t rowCount_ = 0;
};

inline SessionState::Fingerprint SessionState::fingerprint(const double (&months)[12]) {
  // FNV-1a over the bit patterns, then a final mix.
  std::uint64_t h = 14695981039346656037ull;
  for (double v : months) {
    const double d = v + 0.0;  // -0 becomes 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) {
      h ^= (bits >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

inline SessionState::Item* SessionState::find(const BudgetItemKey& key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->key == key) {
      if (it != items_.begin()) items_.splice(items_.begin(), items_, it);
      return &items_.front();
    }
  }
  return nullptr;
}

inline void SessionState::rememberItem(const BudgetItemKey& key, Rows rows) {
  forgetItem(key);
  if (rows.size() > kMaxRows) return;
  rowCount_ += rows.size();
  items_.push_front(Item{key, std::move(rows)});
  trim();
}

inline void SessionState::forgetItem(const BudgetItemKey& key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->key == key) {
      rowCount_ -= it->rows.size();
      items_.erase(it);
      return;
    }
  }
}

inline const SessionState::Rows* SessionState::rows(const BudgetItemKey& key) {
  Item* item = find(key);
  return item ? &item->rows : nullptr;
}

inline void SessionState::rememberRow(const BudgetItemKey& key, const std::string& product, Fingerprint f) {
  Item* item = find(key);
  if (!item) return;
  if (item->rows.insert_or_assign(product, f).second) ++rowCount_;
  trim();
}

inline void SessionState::forgetRow(const BudgetItemKey& key, const std::string& product) {
  Item* item = find(key);
  if (item && item->rows.erase(product)) --rowCount_;
}

inline void SessionState::trim() {
  // The most recent item always stays (rememberItem refuses one that alone
  // is over the row limit).
  while (items_.size() > 1 && (items_.size() > kMaxItems || rowCount_ > kMaxRows)) {
    rowCount_ -= items_.back().rows.size();
    items_.pop_back();
  }
}

}  // namespace server
