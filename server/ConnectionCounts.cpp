#include "server/ConnectionCounts.h"

namespace server {

ConnectionCounts::Admission ConnectionCounts::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (total_ >= maxTotal_) return Admission::ServerFull;
  auto it = perAddress_.find(address);
  const std::size_t held = it == perAddress_.end() ? 0 : it->second;
  if (held >= maxPerAddress_) return Admission::AddressFull;
  if (it == perAddress_.end()) perAddress_.emplace(address, 1);
  else ++it->second;
  ++total_;
  return Admission::Admitted;
}

void ConnectionCounts::release(const std::string& address) noexcept {
  std::lock_guard lock(mutex_);
  --total_;
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

}  // namespace server
