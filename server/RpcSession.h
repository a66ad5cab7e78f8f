#pragma once
// RpcSession: the protocol state of one client connection (logged in or not,
// which operator) and the handling of its request lines. Knows no socket:
// the transport feeds it whole lines and sends back what it returns, so the
// whole protocol can be driven in a test.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"

namespace server {

struct ServerContext {
  ConnectionPool& pool;
  Authenticator& auth;
  CallLog& log;
};

class RpcSession {
 public:
  static constexpr int kMaxFailedLogins = 5;

  explicit RpcSession(ServerContext context) : ctx_(context) {}

  // Handles one request line (without its "\n"). Returns the reply line
  // (without "\n"), or "" for a notification. `closeAfter` becomes true when
  // the connection must be closed once the reply is sent (invalid UTF-8,
  // too many failed logins).
  std::string handle(std::string_view line, bool& closeAfter);

  const std::string& operatorCode() const { return operator_; }

 private:
  nlohmann::json login(const nlohmann::json& params, bool& closeAfter);

  ServerContext ctx_;
  std::string operator_;  // empty until a login succeeds
  int failedLogins_ = 0;
};

}  // namespace server
