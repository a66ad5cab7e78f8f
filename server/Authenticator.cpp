#include "server/Authenticator.h"

#include <sodium.h>

#include <memory>

#include "server/DatabaseError.h"
#include "server/PasswordHash.h"

namespace server {

Authenticator::Authenticator(ConnectionPool& pool, AuthenticatorOptions options)
    : pool_(pool),
      throttle_(std::move(options.throttle)),
      refusalDelay_(options.refusalDelay),
      recognised_(1, options.maxQueued * 4),
      checks_(options.threads, options.maxQueued) {
  // The digest key is random for each Authenticator, so remembered digests mean nothing to another
  // instance or after a restart.
  password::initialise();
  randombytes_buf(key_.data(), key_.size());
}

Authenticator::~Authenticator() { stop(); }

bool Authenticator::recognised(const std::string& operatorCode, const Digest& d) {
  std::lock_guard lock(mutex_);
  auto it = verified_.find(operatorCode);
  // sodium_memcmp takes the same time wherever the bytes differ, and returns 0 when they are
  // equal.
  return it != verified_.end() && sodium_memcmp(it->second.digest.data(), d.data(), d.size()) == 0;
}

void Authenticator::refuse(const std::shared_ptr<Done>& done) {
  if (refusalDelay_.count() > 0 && late_.post(refusalDelay_, [done] { (*done)(Outcome::HeldBack, nullptr); })) return;
  (*done)(Outcome::HeldBack, nullptr);
}

// The password comes by non-const reference so that the job's own copy can be wiped here, before
// the callback runs.
void Authenticator::runCheck(const std::string& address, const std::string& operatorCode, std::string& password,
                             const std::shared_ptr<Done>& done) {
  Outcome outcome = Outcome::Refused;
  std::exception_ptr error;
  try {
    if (check(operatorCode, password)) {
      throttle_.succeeded(operatorCode);
      outcome = Outcome::Accepted;
    } else {
      throttle_.failed(address, operatorCode);
    }
  } catch (...) {
    // An exception, such as a database failure, is reported as Failed with its cause, so it is not
    // mistaken for a wrong password.
    outcome = Outcome::Failed;
    error = std::current_exception();
  }
  sodium_memzero(password.data(), password.size());
  (*done)(outcome, error);
}

void Authenticator::checkLogin(const std::string& address, const std::string& operatorCode, std::string password,
                               Done done) {
  // The job owns what it needs; `done` goes back to the caller when the
  // queue refuses it, so that it is called exactly once.
  auto shared = std::make_shared<Done>(std::move(done));
  if (recognised(operatorCode, digest(operatorCode, password))) {
    // Only the right password gives this digest: no back-off applies, and
    // check() finds it without computing a hash while the stored one is
    // unchanged.
    auto job = [this, address, operatorCode, password, shared]() mutable {
      runCheck(address, operatorCode, password, shared);
    };
    // The job holds a copy of the password, because the original is still needed if this queue
    // refuses it. In that case the login goes on below like an unrecognised one, throttle
    // included.
    if (recognised_.post(std::move(job))) {
      sodium_memzero(password.data(), password.size());
      return;
    }
  }
  if (!throttle_.allows(address, operatorCode)) {
    sodium_memzero(password.data(), password.size());
    return refuse(shared);
  }
  const bool queued = checks_.post([this, address, operatorCode, password = std::move(password), shared]() mutable {
    runCheck(address, operatorCode, password, shared);
  });
  // A full queue looks to the caller like a wrong password, but does not count as a failure in the
  // throttle.
  if (!queued) refuse(shared);
}

Authenticator::Digest Authenticator::digest(const std::string& operatorCode, const std::string& password) const {
  Digest d{};
  crypto_generichash_state st;
  crypto_generichash_init(&st, key_.data(), key_.size(), d.size());
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(operatorCode.data()), operatorCode.size());
  const unsigned char sep = 0;
  crypto_generichash_update(&st, &sep, 1);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(password.data()), password.size());
  crypto_generichash_final(&st, d.data(), d.size());
  return d;
}

bool Authenticator::check(const std::string& operatorCode, const std::string& password) {
  std::string stored;
  {
    auto db = pool_.lease();
    ResultSet rs;
    // A connection that the database dropped while idle is reset by the
    // next statement: one more attempt.
    for (int attempt = 1;; ++attempt) {
      try {
        rs = db->query("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = ? AND IDATIVO = 1", {operatorCode});
        break;
      } catch (const DatabaseError& e) {
        // Only a retryable error on the first attempt loops; a second one, or any other, goes up
        // to runCheck.
        if (!e.retryable() || attempt >= 2) throw;
      }
    }
    if (rs.empty()) {
      // Unknown or disabled. Spend the same effort as for a known operator, so that timing does
      // not tell which operators exist.
      static const std::string dummy = password::hash(password::random());
      slots_.acquire();
      password::verify(dummy, password);
      slots_.release();
      return false;
    }
    stored = rs.rows[0][0].toString();
  }
  const Digest d = digest(operatorCode, password);
  {
    std::lock_guard lock(mutex_);
    auto it = verified_.find(operatorCode);
    // The stored hash must also be unchanged, so after a password change in the database the old
    // password no longer matches here and goes through the full verification.
    if (it != verified_.end() && it->second.hash == stored &&
        sodium_memcmp(it->second.digest.data(), d.data(), d.size()) == 0)
      return true;
  }
  // The slow verification runs without mutex_, so it does not hold up other logins' lookups.
  slots_.acquire();
  const bool ok = password::verify(stored, password);
  slots_.release();
  if (ok) {
    std::lock_guard lock(mutex_);
    // Replaces the operator's earlier entry. A failed check leaves that entry alone, so wrong
    // guesses do not cost the operator the quick route.
    verified_[operatorCode] = Verified{stored, d};
  }
  return ok;
}

}  // namespace server
