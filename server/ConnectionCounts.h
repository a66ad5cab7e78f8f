#pragma once
// ConnectionCounts: the open connections of RpcServer, in all and per client
// address, against their limits; a Slot is one admitted connection's place,
// given back once its descriptor is closed. Safe to use from any thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace server {

class ConnectionCounts {
 public:
  enum class Admission { Admitted, ServerFull, AddressFull };

  ConnectionCounts(std::size_t maxTotal, std::size_t maxPerAddress)
      : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

  Admission admit(const std::string& address);
  void release(const std::string& address) noexcept;

  // One admitted connection's place in the counts.
  class Slot {
   public:
    Slot(ConnectionCounts* counts, std::string address) : counts_(counts), address_(std::move(address)) {}
    Slot(Slot&& o) noexcept : counts_(o.counts_), address_(std::move(o.address_)) { o.counts_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot() { release(); }
    void release() noexcept {
      if (counts_) counts_->release(address_);
      counts_ = nullptr;
    }
    const std::string& address() const { return address_; }

   private:
    ConnectionCounts* counts_;
    std::string address_;
  };

 private:
  const std::size_t maxTotal_, maxPerAddress_;
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> perAddress_;
};

}  // namespace server
