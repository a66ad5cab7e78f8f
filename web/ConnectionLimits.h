#pragma once
// The gateway's connections: how many it keeps open, in all and per client
// address, and which of them give way when it runs out of room.
//
// A connection that waits for a request head (a half-sent request, an idle
// keep-alive connection, a TLS handshake) holds a descriptor and does no
// work. When the gateway is at its cap, a new connection takes the place of
// the one that has waited longest, so that slow senders cannot keep a
// person's request out until their deadline passes. The cap itself follows
// the process's descriptor limit, less what sessions and logins need.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace web {

class ConnectionTable;

// One open connection of a client address, counted while it lives (the HTTP
// connection's, then its WebSocket's). It holds the table, since a connection
// may outlive the gateway's other parts at shutdown.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ConnectionTable> table, std::string address);
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

  // Waiting for a request head: `giveWay` closes the connection when a new
  // one needs its place. Called again, it starts a new wait.
  void Waiting(std::function<void()> giveWay);
  // Working on a request (or upgraded): never asked to give way.
  void Busy();

 private:
  friend class ConnectionTable;
  struct Wait {
    ConnectionSlot* slot;
    std::function<void()> giveWay;
  };
  void Release();

  std::shared_ptr<ConnectionTable> table_;
  std::string address_;
  bool counted_ = true;
  bool waiting_ = false;
  std::list<Wait>::iterator wait_;
};

// The counts and the waiting connections, oldest first (one thread only).
class ConnectionTable {
 public:
  ConnectionTable(std::size_t maxTotal, std::size_t maxPerAddress)
      : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

  std::size_t Total() const { return total_; }
  std::size_t Of(const std::string& address) const;
  std::size_t Waiting() const { return waiting_.size(); }

  enum class Admission { Admitted, OverAddress, Full };
  // Whether a new connection from `address` may be kept when `room` more
  // descriptors are free for connections: over the address's cap it may not;
  // over the total cap (or out of room) the connection that has waited
  // longest for a request gives way, if there is one.
  Admission Admit(const std::string& address, std::size_t room);
  // Closes the connection that has waited longest for a request; false when
  // none waits.
  bool GiveWayOldest();

 private:
  friend class ConnectionSlot;
  std::size_t maxTotal_, maxPerAddress_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> byAddress_;
  std::list<ConnectionSlot::Wait> waiting_;
};

// Raises the soft descriptor limit to the hard one and returns it.
std::size_t RaiseDescriptorLimit();

}  // namespace web
