#pragma once
// JsonRpcClient: the client side of the application server's JSON-RPC 2.0
// protocol (doc/protocol.md), one request at a time over a Transport.
//
// The framing and the grammar of requests and replies are at the top of
// platform/protocol/Protocol.h. IDs are 1, 2, 3, ... per connection; a reply
// must carry the id of the request it answers (an error may carry null).
// What PARAMS and RESULT of methods other than login hold is the caller's
// business (services::AppServer codes the variants).
//
// Failures: a JSON-RPC error reply raises RpcError (the connection stays); a
// broken connection, a time-out or a reply that is not one raises NetError
// and leaves the client disconnected. A call made while disconnected, after
// a successful Connect, connects again and logs in again first.
//
// The password is kept in memory only for those logins again, wiped on
// Close() and destruction, and never appears in a message.
//
// Not thread-safe: one thread uses a client at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/Variant.h"

#include "platform/net/ConnectOptions.h"
#include "platform/net/NetError.h"
#include "platform/net/RpcError.h"
#include "platform/net/Transport.h"

namespace platform::net {

namespace data = platform::data;

class JsonRpcClient {
 public:
  // Connects through real sockets (ConnectSocket).
  JsonRpcClient();
  // Connects through `connector` (tests put a scripted transport here).
  explicit JsonRpcClient(Connector connector);
  ~JsonRpcClient();
  JsonRpcClient(const JsonRpcClient&) = delete;
  JsonRpcClient& operator=(const JsonRpcClient&) = delete;

  // Closes a previous connection, then connects. Throws NetError.
  void Connect(const std::string& host, int port, const ConnectOptions& options);

  // Closes the connection and forgets the login. Idempotent.
  void Close();

  // False before Connect, after Close, after a failure that broke the
  // connection, and when the server has closed it (or is closing it) while it
  // was idle; in that case the connection is closed here. Does not block.
  bool Connected() const;

  // Logs in and keeps the credentials for logins after a reconnect.
  // Throws RpcError (kLoginFailed, ...) or NetError.
  nlohmann::json Login(const std::string& serverName, const std::string& operatorCode, const std::string& password);

  // Sends `method` with `params` and returns the reply's result.
  // Throws RpcError, NetError.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params);

  // The result of a call as the methods but login give it:
  // {"value": variant [, "refs": {"<index>": variant, ...}]}.
  struct CallResult {
    bool hasValue = false;  // false: the result was no object or held no value
    data::Variant value;
    std::vector<std::pair<std::string, data::Variant>> refs;
  };
  // As Call, the reply decoded straight from its text into variants (no
  // JSON document) while it arrives, so a large reply is never held whole.
  // Also throws data::PacketError for a value that is no variant (the
  // connection stays: the rest of the reply is read and dropped).
  CallResult CallValue(const std::string& method, const nlohmann::json& params);
  // The same with more members of the request object beside "params"
  // (`members` an object, e.g. {"save": ...}); null adds none.
  CallResult CallValue(const std::string& method, const nlohmann::json& params, const nlohmann::json& members);

  // A request's params and the members after them as JSON text, written by
  // platform/data's writer (JsonText.h) in the order a JSON document sorts
  // its members in: `params` a JSON array; `members` empty or
  // ',"name":value...' with names that sort after "params". `utf8` false
  // when a text in them was not UTF-8 (the writer put U+FFFD for its
  // bytes): the call is refused as one with such a document is.
  struct RequestText {
    std::string params = "[]";
    std::string members;
    bool utf8 = true;
  };
  // As CallValue above; the request line is the same bytes.
  CallResult CallValue(const std::string& method, const RequestText& request);

 private:
  // The request line (without its line end) for the request numbered `id`.
  using Encoder = std::function<std::string(std::int64_t id)>;
  void EnsureConnected();
  nlohmann::json RoundTrip(const std::string& method, const Encoder& encode);
  CallResult CallValueWith(const std::string& method, const Encoder& encode);
  // Sends the request that `encode` writes and has `receive` read its reply
  // from transport_.
  void Exchange(const std::string& method, const Encoder& encode,
                const std::function<void(std::int64_t id)>& receive);
  void ForgetCredentials();

  Connector connector_;
  mutable std::unique_ptr<Transport> transport_;
  std::int64_t nextId_ = 1;
  // Kept for connecting and logging in again.
  bool haveEndpoint_ = false;
  std::string host_;
  int port_ = 0;
  ConnectOptions options_;
  bool loggedIn_ = false;
  std::string serverName_, operator_, password_;
};

}  // namespace platform::net
