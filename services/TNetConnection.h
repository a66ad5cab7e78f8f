#pragma once
// TNetConnection: the socket connection component through which a screen
// reaches the application server's remote data module `ServerName`.
//
// Opening connects to Host:Port (Settings' host and port when they are empty
// or 0) with Settings' TLS choice and time-outs, then logs in with Settings'
// operator code and password. OnBeforeConnect runs before every connect —
// Open(), SetConnected(true), and a call that finds the connection closed or
// lost — so a screen can fill Host and Port each time.
//
// Failures always reach the caller as exceptions (platform::net::NetError,
// platform::net::RpcError, SettingsError); ThrowException is kept as a
// property of the component and does not silence them, because every caller
// relies on them.
//
// Not copyable: AppServer() refers back to this object.

#include <functional>
#include <string>

#include "platform/net/JsonRpcClient.h"
#include "services/AppServer.h"

namespace services {

class TNetConnection {
 public:
  // `connector` replaces the real sockets (tests); empty means real ones.
  explicit TNetConnection(platform::net::Connector connector = {});
  ~TNetConnection();
  TNetConnection(const TNetConnection&) = delete;
  TNetConnection& operator=(const TNetConnection&) = delete;

  std::string Name;
  std::string ServerName;
  std::string Host;  // "" means Settings::Host()
  int Port = 0;      // 0 means Settings::Port()
  bool ThrowException = true;
  std::function<void(TNetConnection&)> OnBeforeConnect;

  // False when never opened, closed, or the connection was lost (also when
  // the server closed it while idle).
  bool Connected() const;
  void SetConnected(bool connected);
  // Does nothing when already connected. On a failed login the connection
  // is closed again and the error raised.
  void Open();
  void Close();

  services::AppServer& AppServer() { return appServer_; }
  // The underlying client (AppServer sends through it).
  platform::net::JsonRpcClient& Client() { return client_; }

 private:
  platform::net::JsonRpcClient client_;
  services::AppServer appServer_;
};

}  // namespace services
