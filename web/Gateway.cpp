#include "web/Gateway.h"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "web/GatewayParts.h"
#include "web/HostBridge.h"
#include "web/HttpServer.h"
#include "web/LoginGate.h"
#include "web/SessionStore.h"

namespace web {

namespace asio = boost::asio;

// The roles, made and wired here: the session store, the host bridge that
// runs each session's brv-host, the login gate, and the HTTP server whose
// connections reach them all through `parts`.
struct Gateway::Impl {
  WebOptions options;
  asio::io_context io{1};
  // Logins with a password not known yet, and the server look-ups.
  asio::thread_pool pool{4};
  // Logins with a password the server accepted before: a lane of their own,
  // so that they never wait behind guesses still with the server.
  asio::thread_pool knownLogins{2};
  // Long browser messages are parsed here, apart from the logins' threads.
  asio::thread_pool parsing{1};
  std::string runtimeFolder;

  SessionStore sessions{options, io, pool};
  HostBridge host{options, io, sessions};
  LoginGate login{options, io, pool, knownLogins};
  GatewayParts parts{options, io, pool, parsing, sessions, host, login};
  HttpServer server{parts};

  explicit Impl(WebOptions o) : options(std::move(o)) {}
};

Gateway::Gateway(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Gateway::~Gateway() {
  Stop();
  impl_->pool.join();
  impl_->knownLogins.join();
  std::error_code ec;
  if (!impl_->runtimeFolder.empty()) std::filesystem::remove_all(impl_->runtimeFolder, ec);
}

void Gateway::Listen() {
  Impl& g = *impl_;
  std::string base = "/tmp";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) base = runtime;
  std::string folder = base + "/brv-web-XXXXXX";
  g.server.Listen();
  if (!::mkdtemp(folder.data())) throw std::runtime_error("cannot create the gateway's folder in " + base);
  g.runtimeFolder = folder;
  g.sessions.SetFolder(folder);
}

int Gateway::Port() const { return impl_->server.Port(); }

void Gateway::Run() {
  Impl& g = *impl_;
  g.server.Start();
  g.sessions.Sweep();
  g.io.run();
}

void Gateway::Stop() {
  Impl& g = *impl_;
  asio::post(g.io, [&g] {
    g.server.Stop();
    g.sessions.Stop();
    g.sessions.EndAll("o serviço foi encerrado");
    g.io.stop();
  });
}

}  // namespace web
