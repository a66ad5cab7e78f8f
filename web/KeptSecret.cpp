/*
 * Keeps a secret in anonymous memory mapped for it alone and passes that mapping on by move. The
 * three fields change together, so a null page_ goes with zero sizes. The constructor reports no
 * failure; callers learn of it from Empty().
 */
#include "web/KeptSecret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace web {

KeptSecret::KeptSecret(std::string_view secret) {
  if (secret.empty()) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // Rounds up to whole pages with at least a byte over: with 4096-byte pages, 10 bytes take 4096
  // and 4096 take 8192.
  const std::size_t bytes = (secret.size() + unit) / unit * unit;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  // Locked and out of core dumps before the secret is written, or not kept.
  if (::mlock(p, bytes) != 0 || ::madvise(p, bytes, MADV_DONTDUMP) != 0) {
    ::munmap(p, bytes);
    return;
  }
  std::memcpy(p, secret.data(), secret.size());
  page_ = p;
  pageSize_ = bytes;
  size_ = secret.size();
}

KeptSecret::~KeptSecret() { Wipe(); }

KeptSecret::KeptSecret(KeptSecret&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)),
      pageSize_(std::exchange(other.pageSize_, 0)),
      size_(std::exchange(other.size_, 0)) {}

KeptSecret& KeptSecret::operator=(KeptSecret&& other) noexcept {
  if (this != &other) {
    // The old mapping must go before its address is overwritten, or it could no longer be wiped or
    // unmapped.
    Wipe();
    page_ = std::exchange(other.page_, nullptr);
    pageSize_ = std::exchange(other.pageSize_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void KeptSecret::Wipe() {
  if (!page_) return;
  ::explicit_bzero(page_, pageSize_);
  ::munlock(page_, pageSize_);
  ::munmap(page_, pageSize_);
  page_ = nullptr;
  pageSize_ = size_ = 0;
}

}  // namespace web
