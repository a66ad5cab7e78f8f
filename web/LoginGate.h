#pragma once
// LoginGate: the gateway's logins. A login is checked against the
// application server on a pool of its own, never on the gateway's thread;
// before that it passes the back-off of failed logins (per client address
// and per operator, as the server keeps it) and the caps of guesses still
// with the server, unless its password is one the server accepted before
// (VerifiedPasswords), which then runs in a lane of its own so that it
// never waits behind guesses. An accepted login brings the start page's
// budget items (BudgetItems).

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/JsonRpcClient.h"
#include "server/LoginThrottle.h"
#include "web/BudgetItems.h"
#include "web/VerifiedPasswords.h"
#include "web/WebOptions.h"

namespace web {

// A connection to the application server signed in as `op` (the login's
// password is wiped from the request after it). Throws RpcError when the
// server refuses, another std::exception when it cannot be reached.
std::unique_ptr<platform::net::JsonRpcClient> SignIn(const WebOptions& options, const std::string& op,
                                                     std::string_view password, const std::string& clientAddress);

class LoginGate {
 public:
  struct Result {
    bool ok = false;
    bool refused = false;  // the server said the password is wrong
    std::string error;     // for the person, when not ok
    std::unique_ptr<platform::net::JsonRpcClient> client;
    std::vector<BudgetItem> items;
    std::string version = "1";
  };
  struct Attempt {
    std::string peer, operatorCode;
    VerifiedPasswords::Digest digest{};
    bool known = false;  // a password the server accepted before
  };
  enum class Verdict { Go, TooMany, SessionCap };

  LoginGate(const WebOptions& options, boost::asio::io_context& io, boost::asio::thread_pool& guesses,
            boost::asio::thread_pool& known);

  // Whether an attempt goes to the server: not while the back-off holds it
  // or too many guesses of its address or operator are with the server
  // (such a guess counts as failed), nor when its operator has the most
  // sessions open already. Fills `a`'s digest; counts a Go among the guesses.
  Verdict Admit(Attempt& a, const std::string& password, bool atSessionCap);

  // Asks the server; `done` runs on the gateway's thread with the result
  // and the password, once the back-off and the known passwords have taken
  // it in; the password is wiped after it.
  using Done = std::function<void(Result, const std::string& password)>;
  void Check(const Attempt& a, std::shared_ptr<std::string> password, Done done);

 private:
  // `clientAddress`: the browser's, for the server's own back-off (it takes
  // it from a gateway it trusts, and counts this one's address otherwise).
  Result Ask(const std::string& op, const std::string& password, const std::string& clientAddress) const;
  static void Settled(std::map<std::string, int>& m, const std::string& key);

  static constexpr int kGuessesPerAddress = 2;
  static constexpr int kGuessesPerOperator = 3;

  const WebOptions& options_;
  boost::asio::io_context& io_;
  boost::asio::thread_pool& guessLane_;
  boost::asio::thread_pool& knownLane_;
  server::LoginThrottle throttle_;
  VerifiedPasswords verified_;
  // Logins with an unknown password still with the server, by client
  // address and by operator (the gateway's thread only). A burst of guesses
  // would otherwise pass the back-off, which counts a failure only once the
  // server has answered, and take every thread of the pool.
  std::map<std::string, int> guessesByAddress_, guessesByOperator_;
};

}  // namespace web
