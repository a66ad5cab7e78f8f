#pragma once
// AppServer: late-bound calls by method name on the application server's
// remote data module, through a TNetConnection.
//
//   Variant reply = net.AppServer().Call("GetProdDesp",
//       {ref(stNRANOORCAOP), val(stCDVERSORCAOP), "GET_CREATE"});
//
// Arguments are positional. ref(x) sends x's value as {"ref":value} and, when
// the server writes a new value back, stores it into x (a std::string
// receives the value's string form); val(x) and plain values go by value.
// The call opens the connection when it is closed (running its
// before-connect event) and returns the reply's value.
//
// Throws platform::net::RpcError (a JSON-RPC error; what() is the server's
// message), platform::net::NetError (connection failures), ServerError (a
// reply whose value cannot be read; nothing is stored back then).

#include <concepts>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/data/Variant.h"
#include "platform/net/JsonRpcClient.h"

namespace services {

class TNetConnection;

// One argument of a call: a value, or a caller's variable by reference.
class CallArg {
 public:
  // By value; any type a Variant is made from.
  template <class T>
  requires std::constructible_from<platform::data::Variant, T&&> &&
      (!std::same_as<std::remove_cvref_t<T>, CallArg>)CallArg(T&& value)
      : value_(std::forward<T>(value)) {}

  static CallArg Ref(std::string& target);
  static CallArg Ref(platform::data::Variant& target);

  bool ByRef() const { return stringTarget_ != nullptr || variantTarget_ != nullptr; }
  const platform::data::Variant& Value() const { return value_; }
  // True when the target is a std::string (it takes the value's string form).
  bool StoresString() const { return stringTarget_ != nullptr; }
  // REQUIRES: ByRef(). Throws platform::data::VariantError when a string
  // variable cannot take the value (an array, a packet).
  void Store(const platform::data::Variant& value) const;

 private:
  CallArg() = default;
  platform::data::Variant value_;
  std::string* stringTarget_ = nullptr;
  platform::data::Variant* variantTarget_ = nullptr;
};

inline CallArg ref(std::string& target) { return CallArg::Ref(target); }
inline CallArg ref(platform::data::Variant& target) { return CallArg::Ref(target); }
inline CallArg val(platform::data::Variant value) { return CallArg(std::move(value)); }

// Sees every call before it is sent: the method and an array of the argument
// values (references unwrapped). Process-wide; an empty function removes it.
// The automation driver traces calls through it.
using CallObserver = std::function<void(const std::string& method, const platform::data::Variant& args)>;
void SetCallObserver(CallObserver observer);

// How a save is sent beyond its arguments (doc/protocol.md, "Saves sent
// again").
struct SaveOptions {
  // The save's identity (NewSaveId()); the server writes a save once, however
  // often the same id comes.
  std::string id;
  // With "S" of SetProdDesp: the dataset's change set, whose old values are
  // the rows as they were loaded; Null: not sent.
  platform::data::Variant loaded;
};

// A fresh save id: 128 random bits as 32 hex digits.
std::string NewSaveId();

// The params and members of a call as AppServer sends them: each argument,
// a by-reference one as {"ref": value}, then the save's member when `save`
// is not null (doc/protocol.md). Throws platform::data::VariantError for a
// packet cell that its field's type cannot hold.
platform::net::JsonRpcClient::RequestText EncodeCall(const std::vector<CallArg>& args, const SaveOptions* save);

// Whether a call of `method` with `args` only reads: the look-ups, and a
// load of products with the operation "GET".
bool ReadsOnly(const std::string& method, const std::vector<CallArg>& args);

class AppServer {
 public:
  explicit AppServer(TNetConnection& connection) : connection_(connection) {}
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  platform::data::Variant Call(const std::string& method, std::initializer_list<CallArg> args);
  // A call that only reads (ReadsOnly) and finds its connection lost before
  // the reply (the server closed it while idle, restarted, or a proxy cut
  // it) is sent once more on a new connection: it changes nothing, so the
  // caller sees the answer rather than a lost connection. Any other call
  // raises the NetError, and the next call connects again.
  platform::data::Variant Call(const std::string& method, const std::vector<CallArg>& args);
  // A save: the request carries `save`. When the connection fails before the
  // reply (lost, cut, timed out, the server gone), the connection is made
  // again (tries for Settings' reconnect window) and the same request, same
  // id, sent once more. Throws as Call does; a NetError means that the save's
  // outcome is unknown, and sending it again with the same id is safe.
  platform::data::Variant Call(const std::string& method, const std::vector<CallArg>& args, const SaveOptions& save);

 private:
  platform::data::Variant Send(const std::string& method, const std::vector<CallArg>& args, const SaveOptions* save);
  // Opens the connection again within the reconnect window. Throws the
  // last NetError when it cannot; a failed login at once.
  void Reconnect();

  TNetConnection& connection_;
};

}  // namespace services
