#pragma once
// RpcSession: the protocol state of one client connection (logged in or not,
// which operator) and the handling of its request lines. Knows no socket:
// the transport feeds it whole lines and sends back what it returns, so the
// whole protocol can be driven in a test.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/MemoryBudget.h"
#include "server/SessionState.h"

namespace server {

struct ServerContext {
  ConnectionPool& pool;
  Authenticator& auth;
  CallLog& log;
  // Bytes of requests held across all connections; nullptr: no limit.
  MemoryBudget* memory = nullptr;
};

class RpcSession {
 public:
  static constexpr int kMaxFailedLogins = 5;

  // Longest line accepted before a successful login.
  static constexpr std::size_t kMaxLoginLine = 4096;

  // `peer` is the client's address ("127.0.0.1"), "" when there is none.
  explicit RpcSession(ServerContext context, std::string peer = "") : ctx_(context), peer_(std::move(peer)) {}

  // Handles one request line (without its "\n") on the calling thread.
  // Returns the reply line (without "\n"), or "" for a notification.
  // `closeAfter` becomes true when the connection must be closed once the
  // reply is sent (invalid UTF-8, too many failed logins).
  std::string handle(std::string_view line, bool& closeAfter);

  // The same, for the transport: the work may run on other threads, and
  // `done(reply, closeAfter)` is called exactly once, from any thread, when
  // it is over. REQUIRES: the previous line's `done` has been called.
  using Done = std::function<void(std::string reply, bool closeAfter)>;
  void handleAsync(std::string line, Done done);

  // The connection has gone: work of this session that has not begun is
  // skipped (its `done` still comes, with "" and closeAfter true).
  void cancel() { cancelled_ = true; }

  bool loggedIn() const { return loggedIn_.load(); }
  // The longest request line accepted now: kMaxLoginLine until a login
  // succeeds, then `configuredMax`.
  std::size_t lineLimit(std::size_t configuredMax) const {
    return loggedIn() ? configuredMax : std::min(configuredMax, kMaxLoginLine);
  }

  const std::string& operatorCode() const { return operator_; }

 private:
  nlohmann::json login(const nlohmann::json& params, bool& closeAfter);

  ServerContext ctx_;
  std::string peer_;
  std::string operator_;  // empty until a login succeeds
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> cancelled_{false};
  SessionState state_;
  int failedLogins_ = 0;
};

}  // namespace server
