#pragma once
// Request: one JSON-RPC 2.0 request line as the server reads it.
//
// Framing and grammar (one message per line, UTF-8, ended by "\n"):
//   line     := json-object "\n"               -- no raw newline inside
//   request  := {"jsonrpc":"2.0", "method": string [, "params": params]
//                [, "id": number | string | null]}
//   params   := [variant | {"ref": variant}, ...]      -- calls
//             | {"server": string, "operator": string, "password": string}
//                                                    -- "login"
//   reply    := {"jsonrpc":"2.0", "id": id, "result": {"value": variant}}
//             | {"jsonrpc":"2.0", "id": id | null,
//                "error": {"code": integer, "message": string}}
// Variants and packets are coded as in platform/data/PacketCodec.h. A request
// without "id" is a notification: it runs and gets no reply.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Variant.h"
#include "server/RpcError.h"

namespace server {

struct Request {
  nlohmann::json id;  // null when absent or null
  bool notification = false;
  std::string method;
  nlohmann::json params;  // array, object or null

  // Parses one line (without its "\n"). Throws RpcError -32700 for text that
  // is not JSON or not valid UTF-8, -32600 for JSON that is no request; the
  // error's id, when one could be read, is left in `idOut`.
  static Request parse(std::string_view line, nlohmann::json* idOut = nullptr);

  // The positional arguments with by-reference wrappers removed. Throws
  // RpcError -32602 when params is no array or an element is no variant.
  std::vector<platform::data::Variant> arguments() const;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s);

std::string replyLine(const nlohmann::json& id, const nlohmann::json& result);
std::string errorLine(const nlohmann::json& id, int code, const std::string& message);

}  // namespace server
