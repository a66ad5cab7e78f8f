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
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace server {

// The key of one budget item (ITEMORCAMENTO).
struct BudgetItemKey {
  std::string year;
  std::int64_t version = 0;
  std::string branch;
  std::string expense;
  friend bool operator==(const BudgetItemKey&, const BudgetItemKey&) = default;
};

// Product code -> fingerprint of its row: the entries in one array, found
// through a table of slots (open addressing), so that the rows of a large
// item are held, and dropped, in a few blocks instead of a node each.
class RowFingerprints {
 public:
  using Fingerprint = std::uint64_t;
  struct Entry {
    std::string product;
    Fingerprint fingerprint;
    std::size_t hash;
  };

  RowFingerprints() = default;
  RowFingerprints(std::initializer_list<std::pair<std::string, Fingerprint>> rows) {
    for (const auto& [product, f] : rows) set(product, f);
  }
  // The same products with the same fingerprints, in any order.
  friend bool operator==(const RowFingerprints& a, const RowFingerprints& b) {
    if (a.size() != b.size()) return false;
    for (const Entry& e : a) {
      const Fingerprint* f = b.find(e.product);
      if (!f || *f != e.fingerprint) return false;
    }
    return true;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // What the allocator gave for them, about.
  std::size_t bytes() const {
    return entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(std::uint32_t) + textBytes_;
  }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  void clear() {
    entries_.clear();
    slots_.clear();
    textBytes_ = 0;
  }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (2 * n > slots_.size()) rehash(2 * n);
  }
  // nullptr when the product is not held.
  const Fingerprint* find(std::string_view product) const {
    if (slots_.empty()) return nullptr;
    const std::size_t s = slotOf(product, hashOf(product));
    return slots_[s] ? &entries_[slots_[s] - 1].fingerprint : nullptr;
  }
  // Inserts or replaces; true when inserted.
  bool set(std::string product, Fingerprint f) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(2 * (entries_.size() + 1));
    const std::size_t h = hashOf(product);
    const std::size_t s = slotOf(product, h);
    if (slots_[s]) {
      entries_[slots_[s] - 1].fingerprint = f;
      return false;
    }
    textBytes_ += textBytes(product);
    entries_.push_back(Entry{std::move(product), f, h});
    slots_[s] = static_cast<std::uint32_t>(entries_.size());
    return true;
  }
  // True when the product was held.
  bool erase(std::string_view product) {
    if (slots_.empty()) return false;
    std::size_t s = slotOf(product, hashOf(product));
    if (!slots_[s]) return false;
    const std::size_t index = slots_[s] - 1;
    textBytes_ -= textBytes(entries_[index].product);
    // Backward-shift deletion: the entries after the hole that may move
    // into it do, so that no lookup stops short of its entry.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (s + 1) & mask; slots_[j]; j = (j + 1) & mask) {
      const std::size_t home = entries_[slots_[j] - 1].hash & mask;
      const bool movable = j > s ? (home <= s || home > j) : (home <= s && home > j);
      if (movable) {
        slots_[s] = slots_[j];
        s = j;
      }
    }
    slots_[s] = 0;
    // The last entry fills the erased one's place.
    const std::size_t last = entries_.size() - 1;
    if (index != last) {
      const std::size_t moved = slotOf(entries_[last].product, entries_[last].hash);
      entries_[index] = std::move(entries_[last]);
      slots_[moved] = static_cast<std::uint32_t>(index + 1);
    }
    entries_.pop_back();
    return true;
  }

 private:
  // A product code longer than a string holds in place takes a block.
  static std::size_t textBytes(const std::string& product) {
    return product.capacity() > std::string().capacity() ? product.capacity() + 1 : 0;
  }
  static std::size_t hashOf(std::string_view product) { return std::hash<std::string_view>()(product); }
  // The slot holding `product`, or the empty slot where it would go.
  std::size_t slotOf(std::string_view product, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      const std::uint32_t e = slots_[s];
      if (!e) return s;
      const Entry& entry = entries_[e - 1];
      if (entry.hash == hash && entry.product == product) return s;
    }
  }
  void rehash(std::size_t atLeast) {
    std::size_t n = 16;
    while (n < atLeast) n *= 2;
    slots_.assign(n, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t s = entries_[i].hash & (n - 1);
      while (slots_[s]) s = (s + 1) & (n - 1);
      slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's index + 1; 0: free. A power of two, at least twice the entries
  std::size_t textBytes_ = 0;         // of the products' own blocks
};

class SessionState {
 public:
  using Fingerprint = RowFingerprints::Fingerprint;
  using Rows = RowFingerprints;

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
  // What the held rows take, about.
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const Item& item : items_) n += sizeof(Item) + 2 * sizeof(void*) + item.rows.bytes();
    return n;
  }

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
  if (item->rows.set(product, f)) ++rowCount_;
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
