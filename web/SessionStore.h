#pragma once
// SessionStore: the signed-in sessions of the gateway, by their random
// cookie token; opens one for a login the server accepted (with a private
// folder of its own), closes a session's screen, ends sessions (the
// browser told, the host stopped, the password wiped, the folder removed)
// and ends those idle too long. The gateway's thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <memory>
#include <string>

#include "web/Session.h"
#include "web/WebOptions.h"

namespace web {

// 32 random bytes in hex: a session's token, a download's.
std::string RandomToken();
// Overwrites a secret before it is dropped.
void Wipe(std::string& s);

class SessionStore {
 public:
  // `pool`: where a login's connection is closed (it may block).
  SessionStore(const WebOptions& options, boost::asio::io_context& io, boost::asio::thread_pool& pool);

  // The folder the sessions' folders go in (made by the gateway's Listen).
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

  // A new session of `operatorCode`, with its own folder; nullptr when the
  // folder cannot be made.
  std::shared_ptr<Session> Open(const std::string& operatorCode);
  // The session of a token, unless it ended.
  std::shared_ptr<Session> Find(const std::string& token) const;
  std::size_t SessionsOf(const std::string& operatorCode) const;
  std::size_t Count() const { return sessions_.size(); }

  // Ends a session; the browser is told `reason`, the kept password is
  // wiped.
  void End(const std::shared_ptr<Session>& s, const std::string& reason);
  // The session's screen is over (its host ended, or it could not open):
  // the browser is told (`closed`, with `reason` when there is one) and its
  // WebSocket closed, the host stopped and the screen's files removed; the
  // session stays signed in for the next screen.
  void CloseScreen(const std::shared_ptr<Session>& s, const std::string& reason = "");
  void EndAll(const std::string& reason);

  // Ends sessions idle longer than the setting, once a second until Stop.
  void Sweep();
  void Stop() { sweep_.cancel(); }

 private:
  static void StopScreen(Session& s);

  const WebOptions& options_;
  boost::asio::io_context& io_;
  boost::asio::thread_pool& pool_;
  boost::asio::steady_timer sweep_;
  std::string folder_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace web
