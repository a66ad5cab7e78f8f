#pragma once
// Request: one JSON-RPC 2.0 request line as the server reads it.
//
// The framing and the grammar of lines, requests, batches and replies are at
// the top of platform/protocol/Protocol.h; variants and packets are coded as
// in platform/data/PacketCodec.h. A request without "id" is a notification:
// it runs and gets no reply. An element of a batch that is no request gets
// its own -32600 reply; an empty batch is one -32600 error, not an array.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Variant.h"
#include "platform/protocol/Protocol.h"
#include "server/MemoryBudget.h"
#include "server/RpcError.h"

namespace server {

struct Request {
  nlohmann::json id;  // null when absent or null
  bool notification = false;
  std::string method;
  nlohmann::json params;  // array, object or null; null when paramsText holds them
  // The params array as the line holds it, when it was not made a document
  // (a line read by parse): decoded once, straight from this text, by
  // arguments(). Empty otherwise.
  std::string paramsText;
  std::size_t paramsBytes = 0;  // what estimateBytes gives for their document
  bool paramsEmpty = false;     // paramsText is an empty array
  // What a client may send with a save beyond its arguments (doc/protocol.md
  // "Saves sent again"); null when absent. Read by SaveOptions::parse.
  nlohmann::json save;

  // Parses one line (without its "\n"). Throws RpcError -32700 for text that
  // is not JSON or not valid UTF-8, -32600 for JSON that is no request; the
  // error's id, when one could be read, is left in `idOut`.
  // A batch is no request here (-32600); RequestLine reads those.
  static Request parse(std::string_view line, nlohmann::json* idOut = nullptr);
  // One decoded request object (its params are moved out of `j`).
  static Request fromJson(nlohmann::json& j, nlohmann::json* idOut = nullptr);
  // The same for an object of `line` as RequestLine decodes it, whose params
  // array may have been left in the line.
  static Request fromJson(nlohmann::json& j, nlohmann::json* idOut, std::string_view line);

  // The positional arguments with by-reference wrappers removed. Throws
  // RpcError -32602 when params is no array or an element is no variant.
  std::vector<platform::data::Variant> arguments() const;
  // What the params' document costs (estimateBytes), made or not.
  std::size_t paramsEstimate() const;
  // No params, or an empty array or object.
  bool noParams() const;
};

// One line as the server reads it: a request, or a batch of them.
struct RequestLine {
  static constexpr std::size_t kMaxBatch = platform::protocol::kMaxBatch;

  struct Item {
    Request request;
    int errorCode = 0;  // not 0: the element is no request; reply with this error
    std::string errorMessage;
    nlohmann::json errorId;
  };
  bool batch = false;
  std::vector<Item> items;  // one for a single request

  // Throws RpcError for a line that cannot be read as a whole: -32700 not
  // JSON (or a NUL byte, or anything after the value), -32600 an empty or
  // too long batch, nesting too deep, or a decoded form that does not fit
  // in `memory` (kOutOfMemoryMessage). Each item that is no request carries
  // its own error. The memory of the decoded form is charged to `memory`
  // (nullptr: not counted) as it is built; it stays reserved there.
  static RequestLine parse(std::string_view line, MemoryBudget::Reservation* memory = nullptr,
                           std::size_t maxBatch = kMaxBatch);
};

// The refusal of a request whose decoded form does not fit in the memory
// budget.
inline constexpr const char* kOutOfMemoryMessage =
    "Servidor sem memória livre para esta requisição no momento. Tente novamente em instantes ou envie menos "
    "dados de uma vez.";

// Decodes one JSON text, charging an estimate of the memory of every value
// to `memory` (nullptr: not counted) as it is made, and stopping with
// RpcError -32600 when the reservation cannot grow. Refuses (-32700) text
// that is not exactly one JSON value, blanks around it allowed.
nlohmann::json decodeJson(std::string_view text, MemoryBudget::Reservation* memory);

// About the heap bytes a decoded value holds (the estimate decodeJson charges).
std::size_t estimateBytes(const nlohmann::json& value);

// True when the bytes are well-formed UTF-8 (platform::protocol::IsValidUtf8).
inline bool isValidUtf8(std::string_view s) { return platform::protocol::IsValidUtf8(s); }

std::string replyLine(const nlohmann::json& id, const nlohmann::json& result);
std::string errorLine(const nlohmann::json& id, int code, const std::string& message);

}  // namespace server
