/*
 * Counts open connections through slots that share one table, and frees places by closing the
 * longest-waiting one. Admit only decides; the counts rise when a slot is constructed and fall
 * once, in Release, on giving way or destruction.
 */
#include "web/ConnectionLimits.h"

#include <sys/resource.h>

#include <utility>

namespace web {

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionTable> table, std::string address)
    : table_(std::move(table)), address_(std::move(address)) {
  ++table_->total_;
  ++table_->byAddress_[address_];
}

ConnectionSlot::~ConnectionSlot() { Release(); }

void ConnectionSlot::Waiting(std::function<void()> giveWay) {
  // Drops any earlier wait, so a slot has at most one entry and rejoins at the back.
  Busy();
  if (!counted_) return;
  wait_ = table_->waiting_.insert(table_->waiting_.end(), Wait{this, std::move(giveWay)});
  waiting_ = true;
}

void ConnectionSlot::Busy() {
  if (!waiting_) return;
  table_->waiting_.erase(wait_);
  waiting_ = false;
}

// Uncounts the connection: once it has given way its descriptor is free,
// although the connection object lives until its handlers have run.
void ConnectionSlot::Release() {
  Busy();
  if (!counted_) return;
  counted_ = false;
  --table_->total_;
  auto it = table_->byAddress_.find(address_);
  // Erasing at zero keeps the map to addresses with counted connections.
  if (it != table_->byAddress_.end() && --it->second == 0) table_->byAddress_.erase(it);
}

std::size_t ConnectionTable::Of(const std::string& address) const {
  auto it = byAddress_.find(address);
  return it == byAddress_.end() ? 0 : it->second;
}

ConnectionTable::Admission ConnectionTable::Admit(const std::string& address, std::size_t room) {
  if (Of(address) >= maxPerAddress_) return Admission::OverAddress;
  while (total_ >= maxTotal_ || room == 0) {
    if (!GiveWayOldest()) return Admission::Full;
    // With total 5 of 5 and room 0, one closure gives 4 and 1, ending the loop.
    if (room == 0) room = 1;  // the descriptor just freed
  }
  return Admission::Admitted;
}

bool ConnectionTable::GiveWayOldest() {
  if (waiting_.empty()) return false;
  ConnectionSlot* slot = waiting_.front().slot;
  // Moved out first, because Release erases the list node that holds it; the slot is not touched
  // after the callback, which may destroy it.
  std::function<void()> giveWay = std::move(waiting_.front().giveWay);
  slot->Release();
  giveWay();
  return true;
}

std::size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20)) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace web
