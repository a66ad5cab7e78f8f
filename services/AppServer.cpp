/*
 * Sends named calls with positional arguments to an application server as JSON-RPC requests and
 * hands back the reply's value. Each Call overload ends in Send, which notifies the process-wide
 * observer, encodes the arguments, opens the connection if needed, and stores returned
 * by-reference values into the caller's variables. The overloads differ in what they do after a
 * connection failure: look-ups and saves are sent a second time after Reconnect, other calls are
 * not. The observer is the state shared between threads, guarded by one mutex.
 */
#include "services/AppServer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"
#include "platform/net/NetError.h"
#include "platform/protocol/Protocol.h"
#include "platform/text/Utf8.h"
#include "services/ServerError.h"
#include "services/Settings.h"
#include "services/TNetConnection.h"

namespace services {

using platform::data::Variant;

namespace {

// A function-local static is built on first use, so an observer can be set even while other files'
// globals are still being initialised.
std::mutex& ObserverMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const CallObserver>& ObserverSlot() {
  static std::shared_ptr<const CallObserver> slot;
  return slot;
}

ServerError InvalidReply(const std::string& method, const std::string& why) {
  return ServerError(ServerError::kInvalidReply,
                     "Resposta inválida do servidor de aplicação (" + method + "): " + why);
}

}  // namespace

// The value is copied here, so later changes to the variable are not sent. The variable itself is
// kept by address and must outlive the call.
CallArg CallArg::Ref(std::string& target) {
  CallArg a;
  a.value_ = Variant(target);
  a.stringTarget_ = &target;
  return a;
}

CallArg CallArg::Ref(Variant& target) {
  CallArg a;
  a.value_ = target;
  a.variantTarget_ = &target;
  return a;
}

void CallArg::Store(const Variant& value) const {
  if (stringTarget_ != nullptr) *stringTarget_ = value.toString();
  if (variantTarget_ != nullptr) *variantTarget_ = value;
}

void SetCallObserver(CallObserver observer) {
  std::lock_guard lock(ObserverMutex());
  // The observer is replaced as a whole, never modified in place, so a Send that already holds the
  // old one can finish with it.
  if (observer) ObserverSlot() = std::make_shared<const CallObserver>(std::move(observer));
  else ObserverSlot().reset();
}

Variant AppServer::Call(const std::string& method, std::initializer_list<CallArg> args) {
  return Call(method, std::vector<CallArg>(args));
}

// Decides whether Call may repeat a request without a save id, so a name belongs here only if
// running it twice changes nothing. Names match exactly, including case. GetProdDesp qualifies
// only with seven arguments and the string "GET" last; "GET_CREATE" does not.
bool ReadsOnly(const std::string& method, const std::vector<CallArg>& args) {
  static const char* const kLookUps[] = {"GetMaiorVersao",  "GetVersao",        "getPesqFilial",
                                         "GetFilialOrigem", "getVdFilialOigem", "GetListaFilial"};
  for (const char* m : kLookUps)
    if (method == m) return true;
  // GetProdDesp(year, version, branch, name, sequence, expense, operation):
  // the other operations create or reset the item's rows.
  const std::string* operation = args.size() == 7 ? args[6].Value().stringIf() : nullptr;
  return method == "GetProdDesp" && operation != nullptr && *operation == "GET";
}

Variant AppServer::Call(const std::string& method, const std::vector<CallArg>& args) {
  if (!ReadsOnly(method, args)) return Send(method, args, nullptr);
  try {
    return Send(method, args, nullptr);
  } catch (const platform::net::NetError& e) {
    // Only a lost connection earns a second try; other kinds go straight to the caller.
    if (e.kind() != platform::net::NetError::Kind::ConnectionLost) throw;
  }
  Reconnect();
  return Send(method, args, nullptr);
}

std::string NewSaveId() {
  unsigned char bytes[16];
  // The id must be unique, because the server recognises a repeated save by it; without random
  // bytes no save is sent.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("sem números aleatórios para o id da gravação");
  static const char* const kHex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 adds "a7", so 16 bytes give 32 digits.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

Variant AppServer::Call(const std::string& method, const std::vector<CallArg>& args, const SaveOptions& save) {
  try {
    return Send(method, args, &save);
  } catch (const platform::net::NetError& e) {
    // A request refused as invalid would fail the same way again, so it is not repeated.
    if (e.kind() == platform::net::NetError::Kind::InvalidRequest) throw;
  }
  // The save may or may not have been committed: the same id again is
  // answered once.
  Reconnect();
  return Send(method, args, &save);
}

void AppServer::Reconnect() {
  using Clock = std::chrono::steady_clock;
  // The window is measured on a steady clock, so changes to the system time neither shorten nor
  // extend it.
  const auto until = Clock::now() + Settings::Instance().ReconnectWindow();
  auto pause = std::chrono::milliseconds(50);
  for (;;) {
    try {
      connection_.Open();
      return;
    } catch (const platform::net::NetError&) {
      // Gives up when the next pause would reach the deadline, rather than sleeping first. The
      // first attempt is made even with a window of zero. Errors other than NetError leave the
      // loop at once.
      if (Clock::now() + pause >= until) throw;
    }
    std::this_thread::sleep_for(pause);
    // Pauses run 50, 100, 200, 400, 800 and then 1000 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
}

// Builds JSON text directly: a plain 5 followed by a by-reference 7 becomes [5,{"ref":7}]. Once
// one value fails the UTF-8 check, request.utf8 stays false.
platform::net::JsonRpcClient::RequestText EncodeCall(const std::vector<CallArg>& args, const SaveOptions* save) {
  namespace json_text = platform::data::json_text;
  platform::net::JsonRpcClient::RequestText request;
  request.params = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) request.params.push_back(',');
    if (args[i].ByRef()) request.params.append("{\"ref\":");
    json_text::appendVariant(request.params, args[i].Value());
    if (args[i].ByRef()) request.params.push_back('}');
    request.utf8 = request.utf8 && json_text::isUtf8(args[i].Value());
  }
  request.params.push_back(']');
  if (save) {
    // The leading comma lets this text follow members already written in the request object.
    request.members = ",\"";
    request.members.append(platform::protocol::kSaveMember).append("\":{\"");
    request.members.append(platform::protocol::kSaveIdMember).append("\":");
    json_text::appendString(request.members, save->id);
    request.utf8 = request.utf8 && platform::text::IsValidUtf8(save->id);
    if (!save->loaded.isNull()) {
      request.members.append(",\"").append(platform::protocol::kSaveLoadedMember).append("\":");
      json_text::appendVariant(request.members, save->loaded);
      request.utf8 = request.utf8 && json_text::isUtf8(save->loaded);
    }
    request.members.push_back('}');
  }
  return request;
}

Variant AppServer::Send(const std::string& method, const std::vector<CallArg>& args, const SaveOptions* save) {
  std::shared_ptr<const CallObserver> observer;
  {
    std::lock_guard lock(ObserverMutex());
    // Copying the pointer under the lock keeps the observer alive, while calling it after the lock
    // is released lets it call SetCallObserver without deadlock. A repeated call is observed
    // again, since it passes through Send twice.
    observer = ObserverSlot();
  }
  if (observer) {
    Variant::ArrayType values;
    values.reserve(args.size());
    for (const auto& a : args) values.push_back(a.Value());
    (*observer)(method, Variant(std::move(values)));
  }

  const platform::net::JsonRpcClient::RequestText request = EncodeCall(args, save);

  if (!connection_.Connected()) connection_.Open();
  platform::net::JsonRpcClient::CallResult result;
  try {
    result = connection_.Client().CallValue(method, request);
  } catch (const platform::data::PacketError& e) {
    throw InvalidReply(method, e.what());
  }

  // Decoded whole before anything is stored back.
  if (!result.hasValue) throw InvalidReply(method, "sem valor");
  std::vector<std::pair<std::size_t, Variant>> writes;
  for (auto& [key, v] : result.refs) {
    char* end = nullptr;
    // Keys are argument positions counted from zero: with three arguments "2" is the last, while
    // "3" and "1x" are skipped.
    unsigned long index = std::strtoul(key.c_str(), &end, 10);
    // Keys that name no by-reference argument have nowhere to go.
    if (key.empty() || *end != '\0' || index >= args.size() || !args[index].ByRef()) continue;
    if (args[index].StoresString()) {
      try {
        // Converting now makes a value with no string form fail before any of the caller's
        // variables has changed.
        v = Variant(v.toString());
      } catch (const platform::data::VariantError& e) {
        throw InvalidReply(method, "argumento " + key + ": " + e.what());
      }
    }
    writes.emplace_back(index, std::move(v));
  }
  // Reached only when every returned value has proved usable, so a rejected reply leaves all
  // variables as they were.
  for (const auto& [index, v] : writes) args[index].Store(v);
  return std::move(result.value);
}

}  // namespace services
