#pragma once
// KeptSecret: a secret the gateway holds for a while — a session's
// password, which starts each screen's host — in a memory page of its
// own: locked (never written to swap), left out of core dumps, overwritten
// when wiped and when dropped. Not copyable; only View() reads it. Where
// the page cannot be had or locked, nothing is kept (Empty()).

#include <cstddef>
#include <string_view>

namespace web {

class KeptSecret {
 public:
  KeptSecret() = default;
  explicit KeptSecret(std::string_view secret);
  ~KeptSecret();
  KeptSecret(KeptSecret&& other) noexcept;
  KeptSecret& operator=(KeptSecret&& other) noexcept;
  KeptSecret(const KeptSecret&) = delete;
  KeptSecret& operator=(const KeptSecret&) = delete;

  bool Empty() const { return size_ == 0; }
  // The secret; empty once wiped. Valid until the next Wipe or assignment.
  std::string_view View() const { return {page_ ? static_cast<const char*>(page_) : "", size_}; }
  // Overwrites the secret and gives its page back. Idempotent.
  void Wipe();

 private:
  void* page_ = nullptr;
  std::size_t pageSize_ = 0, size_ = 0;
};

}  // namespace web
