/*
 * Keeps the sessions in a map by token: Open makes a folder and adds the session, Find looks it
 * up, End takes it out. End and CloseScreen both go through StopScreen, which shuts the browser's
 * connection and the host, but only End erases the session. Sweep rearms its own timer and hands
 * idle sessions to End.
 */
#include "web/SessionStore.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace web {

namespace asio = boost::asio;
using nlohmann::json;

std::string RandomToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest until all 32 are there.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random numbers");
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

SessionStore::SessionStore(const WebOptions& options, asio::io_context& io, asio::thread_pool& pool)
    : options_(options), io_(io), pool_(pool), sweep_(io) {}

std::shared_ptr<Session> SessionStore::Open(const std::string& operatorCode) {
  auto s = std::make_shared<Session>();
  s->token = RandomToken();
  s->operatorCode = operatorCode;
  // A second token names the folder, so the path does not give away the session's own token.
  s->folder = folder_ + "/" + RandomToken().substr(0, 16);
  // mkdir also fails when the name exists; the session is not in the map yet, so nothing has to be
  // undone.
  if (::mkdir(s->folder.c_str(), 0700) != 0) return nullptr;
  sessions_[s->token] = s;
  return s;
}

std::shared_ptr<Session> SessionStore::Find(const std::string& token) const {
  auto it = sessions_.find(token);
  if (it == sessions_.end() || it->second->ended) return nullptr;
  return it->second;
}

std::size_t SessionStore::SessionsOf(const std::string& operatorCode) const {
  std::size_t n = 0;
  for (const auto& [t, s] : sessions_) n += s->operatorCode == operatorCode && !s->ended;
  return n;
}

void SessionStore::End(const std::shared_ptr<Session>& s, const std::string& reason) {
  if (s->ended) return;
  s->ended = true;
  s->password.Wipe();
  if (s->client) {
    auto client = std::shared_ptr<platform::net::JsonRpcClient>(std::move(s->client));
    asio::post(pool_, [client] { client->Close(); });
  }
  // Has to come before StopScreen: the connection writes out its queue before it closes, but takes
  // no message once the close has begun.
  if (s->ws) s->ws->Send(json{{"type", "ended"}, {"reason", reason}}.dump());
  StopScreen(*s);
  std::error_code ec;
  if (!s->folder.empty()) std::filesystem::remove_all(s->folder, ec);
  sessions_.erase(s->token);
}

void SessionStore::CloseScreen(const std::shared_ptr<Session>& s, const std::string& reason) {
  if (s->ended) return;
  json closed = {{"type", "closed"}};
  if (!reason.empty()) closed["reason"] = reason;
  if (s->ws) s->ws->Send(closed.dump());
  StopScreen(*s);
  // The screen's files (uploads, saves, the host's password file) go with it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(s->folder, ec))
    std::filesystem::remove_all(entry.path(), ec);
  static_cast<ScreenLink&>(*s) = ScreenLink{};
  ++s->screen;
  s->lastActive = Clock::now();
}

void SessionStore::StopScreen(Session& s) {
  if (s.ws) {
    s.ws->Close(boost::beast::websocket::close_code::normal);
    // With ws empty, WsConnection::Current finds no session, so the connection's late end cannot
    // end a session whose screen was merely closed.
    s.ws.reset();
  }
  if (s.hostIn) s.hostIn->close();
  if (s.hostOut) s.hostOut->close();
  if (s.host) s.host->Stop(500);
  s.host.reset();
}

void SessionStore::EndAll(const std::string& reason) {
  std::vector<std::shared_ptr<Session>> all;
  for (auto& [t, s] : sessions_) all.push_back(s);
  for (auto& s : all) End(s, reason);
}

void SessionStore::Sweep() {
  sweep_.expires_after(std::chrono::seconds(1));
  sweep_.async_wait([this](boost::system::error_code ec) {
    // Stop's cancel arrives here as an error; returning without another Sweep ends the chain.
    if (ec) return;
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Session>> idle;
    // Collected first, since End erases from the map being walked. With a timeout of 900 seconds,
    // a session last active 901 seconds ago goes.
    for (auto& [t, s] : sessions_)
      if (now - s->lastActive > options_.idleTimeout) idle.push_back(s);
    for (auto& s : idle) End(s, "sem uso por muito tempo");
    Sweep();
  });
}

}  // namespace web
