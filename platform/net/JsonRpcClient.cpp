#include "platform/net/JsonRpcClient.h"

#include <openssl/crypto.h>

#include "platform/data/JsonText.h"
#include "platform/protocol/Protocol.h"

namespace platform::net {

using nlohmann::json;
namespace protocol = platform::protocol;

namespace {

void Wipe(std::string& s) {
  // clear() alone would leave the bytes in the string's memory, and the compiler may drop a plain
  // memset; the wipe runs first, while size() still covers the text.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

NetError InvalidReply(const std::string& why) {
  return NetError(NetError::Kind::InvalidReply, "Resposta inválida do servidor de aplicação: " + why);
}

NetError NotUtf8(const std::string& method) {
  return NetError(NetError::Kind::InvalidRequest, "A chamada " + method +
                                                      " ao servidor de aplicação contém texto inválido "
                                                      "(não é UTF-8)");
}

// The request line of a call whose params and further members are JSON
// documents (`members` an object or null). REQUIRES: all three outlive it.
std::function<std::string(std::int64_t)> DocumentRequest(const std::string& method, const json& params,
                                                         const json& members) {
  return [&method, &params, &members](std::int64_t id) {
    json request{{"jsonrpc", protocol::kJsonRpcVersion}, {"id", id}, {"method", method}, {"params", params}};
    if (members.is_object())
      for (const auto& [name, value] : members.items())
        if (!request.contains(name)) request[name] = value;
    std::string line;
    try {
      line = request.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
      throw NotUtf8(method);
    }
    if (method == protocol::kLoginMethod) Wipe(request["params"]["password"].get_ref<std::string&>());
    return line;
  };
}

// The start of a request line written by the writer, up to the value of
// "params": the members in the order a JSON document sorts them.
std::string RequestHead(std::int64_t id, std::string_view method) {
  std::string line = "{\"id\":";
  data::json_text::appendInteger(line, id);
  line.append(",\"jsonrpc\":");
  data::json_text::appendString(line, protocol::kJsonRpcVersion);
  line.append(",\"method\":");
  data::json_text::appendString(line, method);
  line.append(",\"params\":");
  return line;
}

// The login request. REQUIRES: the three texts outlive it. No copy of the
// password is made but the line, which Exchange wipes.
std::function<std::string(std::int64_t)> LoginRequest(const std::string& serverName, const std::string& operatorCode,
                                                      const std::string& password) {
  return [&serverName, &operatorCode, &password](std::int64_t id) {
    if (!protocol::IsValidUtf8(serverName) || !protocol::IsValidUtf8(operatorCode) ||
        !protocol::IsValidUtf8(password))
      throw NotUtf8(protocol::kLoginMethod);
    std::string line = RequestHead(id, protocol::kLoginMethod);
    line.append("{\"operator\":");
    data::json_text::appendString(line, operatorCode);
    line.append(",\"password\":");
    data::json_text::appendString(line, password);
    line.append(",\"server\":");
    data::json_text::appendString(line, serverName);
    line.append("}}");
    return line;
  };
}

}  // namespace

JsonRpcClient::JsonRpcClient() : JsonRpcClient(Connector(&ConnectSocket)) {}
JsonRpcClient::JsonRpcClient(Connector connector) : connector_(std::move(connector)) {}
JsonRpcClient::~JsonRpcClient() { Close(); }

void JsonRpcClient::Connect(const std::string& host, int port, const ConnectOptions& options) {
  Close();
  transport_ = connector_(host, port, options);
  nextId_ = 1;
  // Reached only once the connector has returned: after a failed Connect there is no endpoint, and
  // later calls throw ConnectFailed instead of trying again.
  haveEndpoint_ = true;
  host_ = host;
  port_ = port;
  options_ = options;
}

void JsonRpcClient::Close() {
  if (transport_) transport_->Close();
  transport_.reset();
  haveEndpoint_ = false;
  ForgetCredentials();
}

void JsonRpcClient::ForgetCredentials() {
  loggedIn_ = false;
  serverName_.clear();
  operator_.clear();
  Wipe(password_);
}

// Drops a stale transport but keeps endpoint and login, so the next call can reconnect; transport_
// is mutable for this.
bool JsonRpcClient::Connected() const {
  if (!transport_) return false;
  if (transport_->Stale()) {
    transport_->Close();
    transport_.reset();
    return false;
  }
  return true;
}

json JsonRpcClient::Login(const std::string& serverName, const std::string& operatorCode,
                          const std::string& password) {
  EnsureConnected();
  ForgetCredentials();
  json result = RoundTrip(protocol::kLoginMethod, LoginRequest(serverName, operatorCode, password));
  loggedIn_ = true;
  serverName_ = serverName;
  operator_ = operatorCode;
  password_ = password;
  return result;
}

json JsonRpcClient::Call(const std::string& method, const json& params) {
  EnsureConnected();
  return RoundTrip(method, DocumentRequest(method, params, nullptr));
}

void JsonRpcClient::EnsureConnected() {
  if (Connected()) return;
  if (!haveEndpoint_) throw NetError(NetError::Kind::ConnectFailed, "Não conectado ao servidor de aplicação");
  transport_ = connector_(host_, port_, options_);
  nextId_ = 1;
  if (loggedIn_) {
    RoundTrip(protocol::kLoginMethod, LoginRequest(serverName_, operator_, password_));
  }
}

json JsonRpcClient::RoundTrip(const std::string& method, const Encoder& encode) {
  json out;
  Exchange(method, encode, [&](std::int64_t id) {
    const std::string_view text = transport_->ReadLineView();  // in place in the receive buffer
    json reply;
    try {
      reply = json::parse(text);
    } catch (const json::parse_error&) {
      throw InvalidReply("não é JSON");
    }
    if (!reply.is_object()) throw InvalidReply("não é um objeto JSON-RPC");
    const auto idIt = reply.find("id");
    const bool idMatches = idIt != reply.end() && idIt->is_number_integer() && idIt->get<std::int64_t>() == id;
    const auto errorIt = reply.find("error");
    if (errorIt != reply.end()) {
      if (!idMatches && !(idIt != reply.end() && idIt->is_null())) throw InvalidReply("resposta fora de ordem");
      int code = RpcError::kInternalError;
      std::string message = "erro do servidor de aplicação";
      if (errorIt->is_object()) {
        auto c = errorIt->find("code");
        if (c != errorIt->end() && c->is_number_integer()) code = c->get<int>();
        auto m = errorIt->find("message");
        if (m != errorIt->end() && m->is_string()) message = m->get<std::string>();
      }
      throw RpcError(code, message);
    }
    if (!idMatches) throw InvalidReply("resposta fora de ordem");
    const auto resultIt = reply.find("result");
    if (resultIt == reply.end()) throw InvalidReply("sem resultado");
    out = std::move(*resultIt);
  });
  return out;
}

JsonRpcClient::CallResult JsonRpcClient::CallValue(const std::string& method, const json& params) {
  return CallValue(method, params, nullptr);
}

JsonRpcClient::CallResult JsonRpcClient::CallValue(const std::string& method, const json& params,
                                                   const json& members) {
  EnsureConnected();
  return CallValueWith(method, DocumentRequest(method, params, members));
}

JsonRpcClient::CallResult JsonRpcClient::CallValue(const std::string& method, const RequestText& request) {
  EnsureConnected();
  return CallValueWith(method, [&](std::int64_t id) {
    if (!request.utf8 || !protocol::IsValidUtf8(method)) throw NotUtf8(method);
    std::string line = RequestHead(id, method);
    line.append(request.params).append(request.members).push_back('}');
    return line;
  });
}

JsonRpcClient::CallResult JsonRpcClient::CallValueWith(const std::string& method, const Encoder& encode) {
  CallResult out;
  Exchange(method, encode, [&](std::int64_t id) {
    transport_->ReadLineInput([&](data::JsonInput& input) {
      data::JsonReader r(input);
      r.setRowsByColumn(true);  // large record sets by column, loaded by datasets without a copy
      std::string scratch;
      enum class Id { Unseen, Matches, Null, Other } seenId = Id::Unseen;
      bool haveError = false, haveResult = false;
      int code = RpcError::kInternalError;
      std::string message = "erro do servidor de aplicação";
      try {
        if (r.peek() != '{') throw InvalidReply("não é um objeto JSON-RPC");
        if (r.objectOpen()) do {
            const std::string_view key = r.readKey(scratch);
            if (key == "id") {
              const char c = r.peek();
              if (c == 'n') {
                r.skipValue();
                seenId = Id::Null;
              } else if (c == '-' || (c >= '0' && c <= '9')) {
                bool integer = true;
                std::int64_t got = 0;
                try {
                  got = r.readInteger();
                } catch (const data::PacketError&) {
                  integer = false;
                }
                seenId = integer && got == id ? Id::Matches : Id::Other;
              } else {
                r.skipValue();
                seenId = Id::Other;
              }
            } else if (key == "error") {
              haveError = true;
              if (r.peek() == '{' && r.objectOpen()) do {
                  const std::string_view k = r.readKey(scratch);
                  const char c = r.peek();
                  if (k == "code" && (c == '-' || (c >= '0' && c <= '9'))) {
                    try {
                      const std::int64_t v = r.readInteger();
                      if (v >= INT32_MIN && v <= INT32_MAX) code = static_cast<int>(v);
                    } catch (const data::JsonSyntaxError&) {
                      throw;
                    } catch (const data::PacketError&) {
                    }
                  } else if (k == "message" && c == '"') {
                    message = std::string(r.readString(scratch));
                  } else {
                    r.skipValue();
                  }
                } while (r.objectNext());
              else r.skipValue();
            } else if (key == "result") {
              haveResult = true;
              // A reply to another request is never decoded.
              if (seenId == Id::Other || seenId == Id::Null) {
                r.skipValue();
              } else if (r.peek() != '{') {
                r.skipValue();
              } else {
                try {
                  if (r.objectOpen()) do {
                      const std::string_view k = r.readKey(scratch);
                      if (k == "value") {
                        out.value = r.readVariant();
                        out.hasValue = true;
                      } else if (k == "refs") {
                        const char c = r.peek();
                        if (c == 'n') {
                          r.skipValue();
                        } else if (c != '{') {
                          throw data::PacketError("refs não é um objeto");
                        } else if (r.objectOpen()) do {
                            std::string index(r.readKey(scratch));
                            out.refs.emplace_back(std::move(index), r.readVariant());
                          } while (r.objectNext());
                      } else {
                        r.skipValue();
                      }
                    } while (r.objectNext());
                } catch (const data::JsonSyntaxError&) {
                  throw;
                } catch (const data::PacketError& e) {
                  // The rest of the line is unread: only a reply known to be
                  // this request's leaves the connection in step.
                  if (seenId != Id::Matches) throw InvalidReply(e.what());
                  throw;
                }
              }
            } else {
              r.skipValue();
            }
          } while (r.objectNext());
        r.finish();
      } catch (const data::JsonSyntaxError& e) {
        throw InvalidReply(std::string("não é JSON (") + e.what() + ")");
      }
      if (haveError) {
        if (seenId != Id::Matches && seenId != Id::Null) throw InvalidReply("resposta fora de ordem");
        throw RpcError(code, message);
      }
      if (seenId != Id::Matches) throw InvalidReply("resposta fora de ordem");
      if (!haveResult) throw InvalidReply("sem resultado");
    });
  });
  return out;
}

void JsonRpcClient::Exchange(const std::string& method, const Encoder& encode,
                             const std::function<void(std::int64_t)>& receive) {
  const std::int64_t id = nextId_++;
  std::string line = encode(id);
  auto drop = [this] {
    if (transport_) transport_->Close();
    transport_.reset();
  };
  try {
    transport_->SendLine(line);
    if (method == protocol::kLoginMethod) Wipe(line);
    receive(id);
  } catch (const NetError&) {
    if (method == protocol::kLoginMethod) Wipe(line);
    drop();
    throw;
  } catch (...) {
    if (method == protocol::kLoginMethod) Wipe(line);
    throw;
  }
}

}  // namespace platform::net
