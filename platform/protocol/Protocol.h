#pragma once
// The wire protocol between the client (platform/net, services) and the
// application server (server/): the line framing, the JSON-RPC error codes
// and the statuses of the reply envelope. Written once here; both sides use
// these names. doc/protocol.md tells the whole protocol in prose.
//
// Framing and grammar (one message per line, UTF-8, ended by "\n"):
//   line     := (request | batch) ws* "\n"     -- no raw newline, no NUL,
//                                               nothing but blanks after it
//   batch    := "[" request-or-anything ("," request-or-anything)* "]"
//                                            -- 1..100 elements
//   request  := {"jsonrpc":"2.0", "method": string [, "params": params]
//                [, "id": number | string | null] [, "save": save]}
//   save     := {"id": string [, "loaded": {"packet": delta}]}
//                                 -- SetProdDesp only: the save's identity
//                                    (8..64 of [A-Za-z0-9_-]); with "S", the
//                                    client's change set (rows as it loaded
//                                    them); other members are ignored
//   params   := [variant | {"ref": variant}, ...]      -- calls
//             | {"server": string, "operator": string, "password": string}
//                                                    -- "login"
//   reply    := {"jsonrpc":"2.0", "id": id, "result": result}
//             | {"jsonrpc":"2.0", "id": id | null,
//                "error": {"code": integer, "message": string}}
//   result   := {"value": variant [, "refs": {"<index>": variant, ...}]}
//                                                    -- calls
//             | {"operator": string}                 -- "login"
//   batch reply := "[" reply ("," reply)* "]"   -- no line when all were
//                                                  notifications
//   envelope := [status, message, payload]      -- the "value" of every
//                                                  method but setReplica
//   status   := 0 | 1 | 2 | 3                   -- EnvelopeStatus below
//   message  := string | null                   -- for the user; "" when 0
// Variants and packets are coded as in platform/data/PacketCodec.h. A request
// without "id" is a notification: it runs and gets no reply. An element of a
// batch that is no request gets its own -32600 reply; an empty batch is one
// -32600 error, not an array.
//
// The client sends one request at a time with ids 1, 2, 3, ... per
// connection, and takes a reply only when it carries the id of that request
// (an error may carry null). The server answers the lines of a connection in
// order; before a successful login it takes only short lines.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/Utf8.h"

namespace platform::protocol {

// --- framing ---------------------------------------------------------------

inline constexpr char kLineEnd = '\n';
inline constexpr const char* kJsonRpcVersion = "2.0";
inline constexpr const char* kLoginMethod = "login";
// The request member that names a save and says what its sender loaded.
inline constexpr const char* kSaveMember = "save";
inline constexpr const char* kSaveIdMember = "id";
inline constexpr const char* kSaveLoadedMember = "loaded";
// The longest line either side takes by default (without its "\n").
inline constexpr std::size_t kDefaultMaxLineBytes = 64u << 20;
// The most requests one batch line may hold.
inline constexpr std::size_t kMaxBatch = 100;

// `message` ended by kLineEnd, ready to send. REQUIRES: `message` holds no
// raw newline (compact JSON never does).
std::string FrameLine(std::string_view message);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), as every line must be.
using platform::text::IsValidUtf8;

// --- JSON-RPC error codes ----------------------------------------------------
// A failure of the call itself; the client raises it as an exception with
// the server's message. The standard codes, then the server's own.

namespace rpc_code {
inline constexpr int kParseError = -32700;      // not JSON, invalid UTF-8, NUL byte
inline constexpr int kInvalidRequest = -32600;  // not JSON-RPC 2.0, line too long
inline constexpr int kMethodNotFound = -32601;  // unknown method or server name
inline constexpr int kInvalidParams = -32602;   // argument count or types
inline constexpr int kInternalError = -32603;   // logged by the server; tells nothing secret
inline constexpr int kLoginFailed = -32001;     // wrong operator or password, alike
inline constexpr int kNotLoggedIn = -32002;     // a call before a successful login
inline constexpr int kAccessDenied = -32003;    // not the logged-in operator, or a branch outside its rights
// A business rule refused a call that has no status envelope (setReplica).
inline constexpr int kRefused = -32010;
}  // namespace rpc_code

// --- envelope statuses -------------------------------------------------------
// The first element of [status, message, payload]; any status but kAccepted
// makes the client raise an error whose text is the message.

namespace envelope_status {
inline constexpr int kAccepted = 0;  // payload is the method's result
inline constexpr int kRefused = 1;   // a business rule refused it
inline constexpr int kConflict = 2;  // a row changed on the server after it was loaded
inline constexpr int kDenied = 3;    // the operator may not act on that branch
}  // namespace envelope_status

// Positions in the envelope array.
inline constexpr std::size_t kEnvelopeSize = 3;
inline constexpr std::size_t kEnvelopeStatus = 0, kEnvelopeMessage = 1, kEnvelopePayload = 2;

}  // namespace platform::protocol
