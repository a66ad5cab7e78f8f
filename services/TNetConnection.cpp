/*
 * Opens a logged-in connection from the component's own Host and Port, with Settings filling in
 * what they leave out. Open either ends logged in or throws.
 */
#include "services/TNetConnection.h"

#include <openssl/crypto.h>

#include "services/Settings.h"

namespace services {

namespace {

// An empty connector means the real socket; passing one replaces how connections are made.
platform::net::Connector RealOr(platform::net::Connector c) {
  return c ? std::move(c) : platform::net::Connector(&platform::net::ConnectSocket);
}

// Overwrites a password copy before its memory is given back.
struct WipeOnExit {
  std::string& s;
  ~WipeOnExit() {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  }
};

}  // namespace

TNetConnection::TNetConnection(platform::net::Connector connector)
    : client_(RealOr(std::move(connector))), appServer_(*this) {}

TNetConnection::~TNetConnection() { Close(); }

bool TNetConnection::Connected() const { return client_.Connected(); }

void TNetConnection::SetConnected(bool connected) {
  if (connected) Open();
  else Close();
}

void TNetConnection::Open() {
  if (Connected()) return;
  client_.Close();
  // Runs before Host and Port are read, so the handler can still change them for this attempt.
  if (OnBeforeConnect) OnBeforeConnect(*this);

  const Settings& settings = Settings::Instance();
  platform::net::ConnectOptions options;
  options.tls = settings.Tls();
  options.caFile = settings.TlsCaFile();
  options.connectTimeout = settings.ConnectTimeout();
  options.readTimeout = settings.ReadTimeout();
  options.maxLineBytes = settings.MaxReplyBytes();
  options.maxLineSetting = "BRV_MAX_REPLY_BYTES";
  const std::string host = Host.empty() ? settings.Host() : Host;
  const int port = Port == 0 ? settings.Port() : Port;
  const std::string operatorCode = settings.Operator();
  std::string password = settings.Password();
  // Declared after password, so it is destroyed first and wipes the text while the string still
  // exists, on exceptions too.
  WipeOnExit wipe{password};

  client_.Connect(host, port, options);
  try {
    client_.Login(ServerName, operatorCode, password);
  } catch (...) {
    // Without this, a connection that failed to log in could stay open and make the next Open
    // return early.
    client_.Close();
    throw;
  }
}

void TNetConnection::Close() { client_.Close(); }

}  // namespace services
