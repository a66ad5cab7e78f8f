#pragma once
// ScriptedServer: an application server played by a test. It listens on
// 127.0.0.1 (random port), speaks the wire protocol of doc/protocol.md on its own
// thread, accepts every login unless told otherwise, and answers each method
// with the handler the test set for it:
//
//   tests::support::ScriptedServer server;
//   server.On("GetMaiorVersao", [](const auto& args) {
//     return Reply::Value(Envelope(0, "", Variant(3)));
//   });
//   ... run the code under test ...
//   EXPECT_EQ(server.Calls("GetMaiorVersao").at(0).args[0], Variant("2009"));
//
// A method without a handler gets the JSON-RPC error -32601
// "método não roteirizado: NAME". Handlers run on the server thread, one at
// a time; every accessor is thread-safe.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace tests::support {

using platform::data::Variant;

// What the server does with one request.
struct Reply {
  enum class Kind { Value, Error, Drop, NoAnswer };

  // {"result":{"value":value}}; add write-backs with WithRef.
  static Reply Value(Variant value);
  // Value(Envelope(0, "", payload)): the method accepted, CheckResultServ
  // gives `payload`.
  static Reply Accepted(Variant payload = Variant());
  // Value(Envelope(status, message)): refused by a rule (1), a conflict (2),
  // access denied (3).
  static Reply Refused(int status, std::string message);
  // {"error":{"code":code,"message":message}}
  static Reply Error(int code, std::string message);
  // Closes the connection without answering.
  static Reply Drop();
  // Never answers (the client's read time-out runs out); the connection stays.
  static Reply NoAnswer();

  // Writes `value` back into by-reference argument `index` ("refs").
  Reply& WithRef(int index, Variant value);

  Kind kind = Kind::Value;
  Variant value;
  std::map<int, Variant> refs;
  int code = 0;
  std::string message;
};

// The reply envelope [status, message, payload] that CheckResultServ reads.
Variant Envelope(int status, const std::string& message, Variant payload = Variant());

struct RecordedCall {
  std::string method;
  std::vector<Variant> args;
  std::vector<bool> byRef;  // per argument: sent as {"ref":...}
  int connection = 0;       // 1 for the first connection accepted, 2 ...
};

struct RecordedLogin {
  std::string server, operatorCode, password;
  bool accepted = false;
  int connection = 0;
};

class ScriptedServer {
 public:
  using Handler = std::function<Reply(const std::vector<Variant>& args)>;
  using LoginCheck =
      std::function<bool(const std::string& server, const std::string& operatorCode, const std::string& password)>;

  struct Options {
    // TLS with this certificate chain and key (PEM files); plain TCP when empty.
    std::string certFile, keyFile;
  };

  ScriptedServer();
  explicit ScriptedServer(Options options);
  ~ScriptedServer();  // stops the thread and closes every connection
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string Host() const { return "127.0.0.1"; }
  int Port() const;
  bool Tls() const;
  std::string CertFile() const;  // the certificate (a client's CA file) when Tls()

  // Sets (or replaces) the handler of `method`.
  void On(const std::string& method, Handler handler);
  // Shorthand: always answer `method` with `reply`.
  void Answer(const std::string& method, Reply reply);
  // Decides logins; the default accepts all. A refused login gets -32001.
  void CheckLogin(LoginCheck check);
  // Only this operator with this password may log in.
  void RequireLogin(std::string operatorCode, std::string password);

  std::vector<RecordedCall> Calls() const;  // every call but login, in order
  std::vector<RecordedCall> Calls(const std::string& method) const;
  std::vector<std::string> Methods() const;  // the methods called, in order
  std::vector<RecordedLogin> Logins() const;
  int ConnectionCount() const;  // connections accepted so far
  void ClearCalls();

  // Closes every open connection from the server side now and returns when
  // they are closed. With `notice`, first sends each the error line an idle
  // limit sends ({"id":null,"error":{"code":-32600,...}}).
  // REQUIRES: not called from a handler.
  void DropConnections(bool notice = false);

  struct Impl;  // internal

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tests::support
