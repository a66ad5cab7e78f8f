/*
 * Decides whether a login may go to the application server, asks the server on a pool thread, and
 * brings the answer back to the gateway's thread. Admit comes first and fills the attempt's digest
 * and known flag; Check relies on both to choose the lane and settle the counts. The throttle, the
 * accepted passwords and the guess counts are touched in Admit and in the handler posted to io_,
 * not on the pool, so they need no lock.
 */
#include "web/LoginGate.h"

#include <boost/asio/post.hpp>

#include "web/SessionStore.h"

namespace web {

namespace asio = boost::asio;
using nlohmann::json;

// The options, the io_context and both pools are held by reference and must outlive the gate.
LoginGate::LoginGate(const WebOptions& options, asio::io_context& io, asio::thread_pool& guesses,
                     asio::thread_pool& known)
    : options_(options), io_(io), guessLane_(guesses), knownLane_(known) {}

LoginGate::Verdict LoginGate::Admit(Attempt& a, const std::string& password, bool atSessionCap) {
  a.digest = verified_.Of(a.operatorCode, password);
  a.known = verified_.Known(a.operatorCode, a.digest);
  auto busy = [](const std::map<std::string, int>& m, const std::string& key, int most) {
    const auto it = m.find(key);
    return it != m.end() && it->second >= most;
  };
  // A known password skips both the back-off and the caps, so guesses made against an operator
  // don't shut out someone who has the right one.
  const bool heldBack = !a.known && !throttle_.allows(a.peer, a.operatorCode);
  const bool tooMany = !a.known && !heldBack &&
                       (busy(guessesByAddress_, a.peer, kGuessesPerAddress) ||
                        busy(guessesByOperator_, a.operatorCode, kGuessesPerOperator));
  // A guess over the cap is a failed attempt too.
  if (tooMany) throttle_.failed(a.peer, a.operatorCode);
  if (heldBack || tooMany) return Verdict::TooMany;
  if (atSessionCap) return Verdict::SessionCap;
  // Counted last, since refused attempts don't reach Check, which takes the count back. With two
  // guesses from one address still out, a third gets TooMany; a Go that is not followed by Check
  // would hold its place for good.
  if (!a.known) {
    ++guessesByAddress_[a.peer];
    ++guessesByOperator_[a.operatorCode];
  }
  return Verdict::Go;
}

// Both handlers carry their own copy of the attempt and share the password, so the caller may
// return at once. The gate is captured as a bare pointer and has to live until they have run.
void LoginGate::Check(const Attempt& a, std::shared_ptr<std::string> password, Done done) {
  asio::post(a.known ? knownLane_ : guessLane_, [this, a, password, done = std::move(done)]() mutable {
    auto result = std::make_shared<Result>(Ask(a.operatorCode, *password, a.peer));
    asio::post(io_, [this, a, password, result, done = std::move(done)] {
      if (!a.known) {
        Settled(guessesByAddress_, a.peer);
        Settled(guessesByOperator_, a.operatorCode);
      }
      if (!result->ok) {
        throttle_.failed(a.peer, a.operatorCode);
        // The server no longer takes the password it took before.
        if (a.known && result->refused) verified_.Refused(a.operatorCode);
      } else {
        // The operator's failures stay counted: the right password passes
        // the back-off anyway, and forgetting them would give guessers
        // fresh tries.
        verified_.Accepted(a.operatorCode, a.digest);
      }
      done(std::move(*result), *password);
      Wipe(*password);
    });
  });
}

// One login with an unknown password is back from the server.
void LoginGate::Settled(std::map<std::string, int>& m, const std::string& key) {
  // Dropping an entry at zero keeps the map to the keys that still have a login out.
  const auto it = m.find(key);
  if (it != m.end() && --it->second <= 0) m.erase(it);
}

std::unique_ptr<platform::net::JsonRpcClient> SignIn(const WebOptions& options, const std::string& op,
                                                     std::string_view password, const std::string& clientAddress) {
  auto client = std::make_unique<platform::net::JsonRpcClient>();
  platform::net::ConnectOptions co;
  co.tls = options.serverTls;
  co.caFile = options.serverTlsCa;
  co.readTimeout = std::chrono::seconds(30);
  client->Connect(options.serverHost, options.serverPort, co);
  json params = {{"server", kBudgetServerName}, {"operator", op}, {"password", std::string(password)}};
  if (!clientAddress.empty()) params["client_address"] = clientAddress;
  try {
    client->Call("login", params);
  } catch (...) {
    // get_ref reaches the string inside params itself, so the wipe overwrites that copy and not
    // another one. It is done on both ways out, as Call may throw.
    Wipe(params["password"].get_ref<std::string&>());
    throw;
  }
  Wipe(params["password"].get_ref<std::string&>());
  return client;
}

LoginGate::Result LoginGate::Ask(const std::string& op, const std::string& password,
                                 const std::string& clientAddress) const {
  Result r;
  std::unique_ptr<platform::net::JsonRpcClient> client;
  try {
    client = SignIn(options_, op, password, clientAddress);
  } catch (const platform::net::RpcError& e) {
    // Just this code marks the password as wrong. Other refusals and an unreachable server leave
    // refused false, so Check keeps a known password known.
    r.refused = e.code() == platform::net::RpcError::kLoginFailed;
    r.error = r.refused ? "Operador ou senha inválidos." : "O servidor de aplicação recusou a entrada.";
    return r;
  } catch (const std::exception&) {
    r.error = "O servidor de aplicação não responde.";
    return r;
  }
  // The login stands from here on, whatever becomes of the list below.
  r.ok = true;
  // The budget items the embedded screen offers: the operator's branches,
  // in the latest version of the year.
  try {
    // The version is stored before the items are asked for: if the second call throws, the latest
    // version is still kept, and if the first does, "1" remains.
    r.version = LatestVersion(*client, options_.year);
    r.items = BranchItems(*client, op, options_.year, r.version, options_.expense);
  } catch (const std::exception&) {
    // No list: the standalone screen still opens.
  }
  r.client = std::move(client);
  return r;
}

}  // namespace web
