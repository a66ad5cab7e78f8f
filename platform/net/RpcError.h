#pragma once
// RpcError: the server answered a request with a JSON-RPC error (protocol.md,
// "Errors"). what() is the server's message exactly; code() its code. The
// connection stays usable.

#include <stdexcept>
#include <string>

namespace platform::net {

class RpcError : public std::runtime_error {
 public:
  // Codes the application server uses besides the JSON-RPC standard ones.
  static constexpr int kParseError = -32700;
  static constexpr int kInvalidRequest = -32600;
  static constexpr int kMethodNotFound = -32601;
  static constexpr int kInvalidParams = -32602;
  static constexpr int kInternalError = -32603;
  static constexpr int kLoginFailed = -32001;
  static constexpr int kNotLoggedIn = -32002;
  static constexpr int kAccessDenied = -32003;

  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace platform::net
