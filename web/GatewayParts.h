#pragma once
// GatewayParts: the gateway's roles as its connections reach them, made and
// wired by Gateway (Gateway.cpp) — the settings, the one thread's event
// loop, the pools for server look-ups and long messages, the session
// store, the host bridge and the login gate.

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/WebOptions.h"

namespace web {

class SessionStore;
class HostBridge;
class LoginGate;

struct GatewayParts {
  const WebOptions& options;
  boost::asio::io_context& io;
  boost::asio::thread_pool& lookups;  // the server look-ups of an opening screen
  boost::asio::thread_pool& parsing;  // long browser messages, apart from the logins' threads
  SessionStore& sessions;
  HostBridge& host;
  LoginGate& login;
};

}  // namespace web
