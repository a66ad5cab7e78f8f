#pragma once
// Connection: one client connection of RpcServer (plain TCP or TLS), which
// carries out the transport rules listed in RpcServer.h: reading and framing
// its lines, handing them to its session one at a time, writing the replies
// in order, charging its buffers to the memory budget, its deadlines, and
// closing (after a short linger, so that the last reply is not lost to a
// reset). All its handlers run on its own strand; a failure in one closes
// that connection only.

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <memory>

#include "server/CallLog.h"
#include "server/ConnectionCounts.h"
#include "server/MemoryBudget.h"
#include "server/RpcServer.h"

namespace server {

class Connection {
 public:
  // What the connections share with their server. Outlives them.
  struct Shared {
    const ListenOptions* options = nullptr;
    CallLog* log = nullptr;
    MemoryBudget* memory = nullptr;
    // Set when the server stops: writers waiting for a connection give up.
    std::shared_ptr<const std::atomic<bool>> stopping;
  };

  // Serves an admitted socket (over TLS when `tls` is given) with its
  // session; the connection keeps itself alive until it is closed, and gives
  // its slot back then.
  static void start(asio::ip::tcp::socket socket, asio::ssl::context* tls, std::unique_ptr<LineSession> session,
                    ConnectionCounts::Slot slot, const Shared& shared);
};

}  // namespace server
