#pragma once
// RpcError: a failure of the call itself, sent back as a JSON-RPC error
// object with its code and a message for the user (never anything secret).
// The codes are the protocol's (platform/protocol/Protocol.h, rpc_code).

#include <stdexcept>
#include <string>

#include "platform/protocol/Protocol.h"

namespace server {

namespace rpc_code = platform::protocol::rpc_code;

class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace server
