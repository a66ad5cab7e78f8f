#pragma once
// RpcError: a failure of the call itself, sent back as a JSON-RPC error
// object with its code and a message for the user (never anything secret).

#include <stdexcept>
#include <string>

namespace server {

namespace rpc_code {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kLoginFailed = -32001;
constexpr int kNotLoggedIn = -32002;
constexpr int kAccessDenied = -32003;
// A business rule refused a call that has no status envelope (setReplica).
constexpr int kRefused = -32010;
}  // namespace rpc_code

class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace server
