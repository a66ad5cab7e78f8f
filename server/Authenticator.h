#pragma once
// Authenticator: checks an operator's password against the stored argon2id
// hash. Hash checks are costly in memory (64 MiB each), so they run on a
// small pool of threads of their own (two by default) behind a bounded
// queue: a login flood waits there, never on the threads that serve calls,
// and a full queue refuses at once. Failed logins slow down later attempts
// of the same address and for the same operator (LoginThrottle). A password
// that was verified recently is recognised again from a keyed digest held in
// memory (never stored or logged), as long as the stored hash is unchanged;
// such an attempt skips the back-off and the queue of hash checks (a lane of
// its own, with no hash to compute), so that guessers who slow down an
// address or an operator do not lock out the people who work there.

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "server/ConnectionPool.h"
#include "server/DelayQueue.h"
#include "server/LoginThrottle.h"
#include "server/WorkerPool.h"

namespace server {

struct AuthenticatorOptions {
  std::size_t threads = 2;  // password checks at once
  // Logins waiting for a check; more are refused. Room for every screen of
  // a large office reconnecting at once (a waiting login costs a closure;
  // guessers of one address or operator are held back before they queue).
  std::size_t maxQueued = 256;
  LoginThrottle::Policy throttle;
  // How late an attempt refused without a check (held back, queue full) is
  // answered: a guesser then waits for every guess instead of reconnecting
  // at once. Zero answers at once.
  std::chrono::milliseconds refusalDelay{1000};
};

class Authenticator {
 public:
  explicit Authenticator(ConnectionPool& pool, AuthenticatorOptions options = {});
  ~Authenticator();

  // True when the operator exists, is not disabled and the password is its
  // own. The same answer, false, for an unknown or disabled operator and a
  // wrong password. Runs on the
  // calling thread and knows no throttle (tools, tests).
  // Throws DatabaseError when the storage fails.
  bool check(const std::string& operatorCode, const std::string& password);

  enum class Outcome {
    Accepted,
    Refused,   // wrong operator or password
    HeldBack,  // refused without a check: the back-off, or the queue was full
    Failed,    // the storage failed; `error` holds why
  };
  using Done = std::function<void(Outcome, std::exception_ptr error)>;
  // The check of one login attempt from `address` ("" for none). `done` is
  // called exactly once: when the attempt is refused without a check (held
  // back, queue full), after `refusalDelay` on a thread of the delay queue,
  // or at once on the calling thread when that is zero; else on a check
  // thread (not at all for a check still queued or a refusal still waiting
  // when the authenticator is stopped).
  void checkLogin(const std::string& address, const std::string& operatorCode, std::string password, Done done);

  // Ends the check threads: checks not begun are dropped, later ones refused.
  void stop() {
    recognised_.stop();
    checks_.stop();
    late_.stop();
  }

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest digest(const std::string& operatorCode, const std::string& password) const;
  // True when the password was verified for the operator before (the
  // stored hash may have changed since: check() tells).
  bool recognised(const std::string& operatorCode, const Digest& d);
  void refuse(const std::shared_ptr<Done>& done);
  void runCheck(const std::string& address, const std::string& operatorCode, std::string& password,
                const std::shared_ptr<Done>& done);

  ConnectionPool& pool_;
  std::array<unsigned char, 32> key_{};
  struct Verified {
    std::string hash;
    Digest digest;
  };
  std::mutex mutex_;
  std::map<std::string, Verified> verified_;
  std::counting_semaphore<2> slots_{2};
  LoginThrottle throttle_;
  std::chrono::milliseconds refusalDelay_;
  // Last: their threads end before the rest goes.
  WorkerPool recognised_;  // attempts whose digest is a verified one
  WorkerPool checks_;
  DelayQueue late_;
};

}  // namespace server
