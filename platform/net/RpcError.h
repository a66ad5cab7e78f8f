#pragma once
// RpcError: the server answered a request with a JSON-RPC error
// (doc/protocol.md, "Errors"). what() is the server's message exactly; code()
// its code, one of platform/protocol/Protocol.h's rpc_code or another the
// server sent. The connection stays usable.

#include <stdexcept>
#include <string>

#include "platform/protocol/Protocol.h"

namespace platform::net {

class RpcError : public std::runtime_error {
 public:
  // The codes of the protocol, under the names the client's callers use.
  static constexpr int kParseError = protocol::rpc_code::kParseError;
  static constexpr int kInvalidRequest = protocol::rpc_code::kInvalidRequest;
  static constexpr int kMethodNotFound = protocol::rpc_code::kMethodNotFound;
  static constexpr int kInvalidParams = protocol::rpc_code::kInvalidParams;
  static constexpr int kInternalError = protocol::rpc_code::kInternalError;
  static constexpr int kLoginFailed = protocol::rpc_code::kLoginFailed;
  static constexpr int kNotLoggedIn = protocol::rpc_code::kNotLoggedIn;
  static constexpr int kAccessDenied = protocol::rpc_code::kAccessDenied;
  static constexpr int kRefused = protocol::rpc_code::kRefused;

  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace platform::net
