/*
 * Serves one client connection as a chain of asynchronous steps: Start does the TLS handshake if
 * there is one, Read parses a request, Handle picks the method that answers it, and Send writes
 * the answer and returns to Read while keep-alive holds. The handlers of pending reads, writes and
 * timers hold a shared_ptr to the connection, which keeps it alive between steps. Its slot tells
 * the connection table when it is only waiting and may be closed for a newcomer. A successful
 * Upgrade ends the chain by moving the stream into a WsConnection and starting the session's host.
 */
#pragma once
// HttpConnection: one browser connection (plain or TLS) of the HTTP server:
// reads each request whole within the header timeout and routes it
// (Gateway.h lists the routes) — the page files, the login, the session's
// items, the logout, a saved file's download and the WebSocket upgrade —
// with the session cookie and the security headers of every response.

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <nlohmann/json.hpp>

#include "web/HttpServer.h"
#include "web/HttpText.h"
#include "web/LoginGate.h"
#include "web/SessionStore.h"
#include "web/WsConnection.h"

namespace web {

// Stream is a Beast tcp_stream or an ssl_stream over one. The object must already be owned by a
// shared_ptr when Start is called, since the first step uses shared_from_this.
template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(HttpServer& server, Stream stream, std::string peer)
      : server_(server),
        p_(server.Parts()),
        stream_(std::move(stream)),
        peer_(std::move(peer)),
        slot_(std::make_shared<ConnectionSlot>(server.Connections(), peer_)) {}

  void Start() {
    // The choice is made at compile time because a plain stream has no async_handshake. The
    // handshake gets its own header timeout, and Read sets a new one for the request. If the
    // handshake fails, no further step is started and the connection goes with its last reference.
    if constexpr (std::is_same_v<Stream, boost::beast::ssl_stream<boost::beast::tcp_stream>>) {
      boost::beast::get_lowest_layer(stream_).expires_after(p_.options.headerTimeout);
      auto self = this->shared_from_this();
      WaitForClient();
      stream_.async_handshake(boost::asio::ssl::stream_base::server, [self](boost::beast::error_code ec) {
        self->slot_->Busy();
        if (!ec) self->Read();
      });
    } else {
      Read();
    }
  }

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  using status = boost::beast::http::status;
  using verb = boost::beast::http::verb;
  using field = boost::beast::http::field;
  using json = nlohmann::json;
  // 16384 bytes. A longer body ends the read with an error, and Read then drops the connection
  // without an answer.
  static constexpr std::size_t kMaxHttpBody = 16 * 1024;
  static constexpr std::chrono::milliseconds kRefusalPause{200};

  void Read() {
    // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept
    // instead, because it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxHttpBody);
    // The whole request within the deadline (a slow sender holds no
    // connection for long); an idle keep-alive connection closes as well.
    boost::beast::get_lowest_layer(stream_).expires_after(p_.options.headerTimeout);
    auto self = this->shared_from_this();
    WaitForClient();
    boost::beast::http::async_read(stream_, buffer_, *parser_, [self](boost::beast::error_code ec, std::size_t) {
      self->slot_->Busy();
      if (ec) return;
      self->Handle(self->parser_->release());
    });
  }

  // While the client owes us a request, a new connection may take this
  // one's place: it is closed, and its read ends with an error.
  void WaitForClient() {
    // The callback is given to the slot, which this connection owns. A strong pointer in it could
    // make the two keep each other alive, so it is locked only when the connection has to give
    // way.
    std::weak_ptr<HttpConnection> weak = this->shared_from_this();
    slot_->Waiting([weak] {
      if (auto self = weak.lock()) boost::beast::get_lowest_layer(self->stream_).close();
    });
  }

  std::string Scheme() const { return p_.options.Tls() ? "https" : "http"; }

  // The page's own origin, or one the settings name.
  bool OriginAllowed(const Request& req) const {
    auto origin = req.find(field::origin);
    if (origin == req.end()) return false;
    const std::string value(origin->value());
    if (value == Scheme() + "://" + std::string(req[field::host])) return true;
    for (const std::string& o : p_.options.origins)
      if (value == o) return true;
    return false;
  }

  Response Make(status st, const Request& req, std::string body,
                std::string type = "application/json; charset=utf-8") {
    Response res{st, req.version()};
    res.set(field::server, "brv-web");
    res.set(field::content_type, type);
    res.set(field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    // With 'self' as the default, inline scripts and styles do not run, so page code has to come
    // from files under /static/. Only images may also be data: URIs.
    res.set("Content-Security-Policy",
            "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    if (p_.options.Tls()) res.set("Strict-Transport-Security", "max-age=31536000");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    // Must follow the body's assignment, as it derives Content-Length from it.
    res.prepare_payload();
    return res;
  }

  Response JsonReply(status st, const Request& req, const json& body) { return Make(st, req, body.dump()); }

  Response Redirect(const Request& req, const char* location) {
    Response res{status::see_other, req.version()};
    res.set(field::location, location);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
  }

  // Clearing works by sending the same name and path with Max-Age=0; another path would leave the
  // browser's cookie in place. A login sets no age, so the cookie lasts as long as the browser's
  // own session. Secure is added only under TLS, because a browser does not generally return such
  // a cookie over plain HTTP.
  std::string CookieHeader(const std::string& value, bool clear) const {
    std::string c = std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (p_.options.Tls()) c += "; Secure";
    if (clear) c += "; Max-Age=0";
    return c;
  }

  void Send(Response res) {
    auto self = this->shared_from_this();
    // async_write only refers to the message, so it lives on the heap and the handler holds it
    // until the write is done. The next Read starts from that handler, which keeps requests and
    // answers strictly in turn.
    auto shared = std::make_shared<Response>(std::move(res));
    boost::beast::http::async_write(stream_, *shared, [self, shared](boost::beast::error_code ec, std::size_t) {
      if (ec || !shared->keep_alive()) {
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(self->stream_)
            .socket()
            .shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        return;
      }
      self->Read();
    });
  }

  Response StaticFile(const Request& req, const std::string& name) {
    // The name is checked before it is joined to the directory. A refused name and a missing file
    // get the same answer.
    if (!SafeName(name)) return JsonReply(status::not_found, req, {{"error", "not found"}});
    std::ifstream in(StaticDir() + "/" + name, std::ios::binary);
    if (!in) return JsonReply(status::not_found, req, {{"error", "not found"}});
    std::ostringstream body;
    body << in.rdbuf();
    return Make(status::ok, req, body.str(), ContentType(name));
  }

  std::string StaticDir() const {
    if (!p_.options.staticDir.empty()) return p_.options.staticDir;
    std::error_code ec;
    // Looks beside the running program and accepts the first folder that holds login.html. For a
    // program in /opt/x/bin these are /opt/x/bin/static, then /opt/x/share/brv10395/web.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (auto candidate : {self / "static", self.parent_path() / "share" / "brv10395" / "web"})
      if (std::filesystem::exists(candidate / "login.html", ec)) return candidate.string();
    return "/usr/share/brv10395/web";
  }

  // Gives nullptr both without the cookie and for a token the store does not find; callers treat
  // the two alike, as not signed in.
  std::shared_ptr<Session> SessionOf(const Request& req) const {
    const auto header = req[field::cookie];
    auto cookie = CookieValue(std::string_view(header.data(), header.size()), kSessionCookie);
    return cookie ? p_.sessions.Find(*cookie) : nullptr;
  }

  void Handle(Request req) {
    // The Host check comes before any route, as OriginAllowed builds on it. The upgrade test comes
    // before the path tests, so a WebSocket request is taken on any path and only its query
    // matters.
    if (!server_.HostAllowed(req)) return Refuse(JsonReply(status::misdirected_request, req, {{"error", "host"}}));
    const std::string path = PathOf(std::string(req.target()));
    auto session = SessionOf(req);
    if (boost::beast::websocket::is_upgrade(req)) return Upgrade(std::move(req), session);
    const bool get = req.method() == verb::get, post = req.method() == verb::post;
    if (get && (path == "/" || path == "/index.html"))
      return Send(Redirect(req, session ? "/static/screen.html" : "/static/login.html"));
    if (get && path.rfind("/static/", 0) == 0) {
      // The one static page that needs a session; the other files are served without one, as the
      // login page must load before sign-in.
      if (path == "/static/screen.html" && !session) return Send(Redirect(req, "/static/login.html"));
      return Send(StaticFile(req, path.substr(8)));
    }
    if (post && path == "/api/login") return Login(std::move(req));
    if (get && path == "/api/session") return Send(SessionInfo(req, session));
    if (post && path == "/api/logout") return Logout(req, session);
    // 14 is the length of "/api/download/", so the rest of the path is the token, just as 8 strips
    // "/static/" above.
    if (get && path.rfind("/api/download/", 0) == 0) return Send(Download(req, session, path.substr(14)));
    Send(JsonReply(status::not_found, req, {{"error", "not found"}}));
  }

  Response SessionInfo(const Request& req, const std::shared_ptr<Session>& session) {
    if (!session) return JsonReply(status::unauthorized, req, {{"error", "not signed in"}});
    json items = json::array();
    // The order must stay that of session->items: an item's position in this array is the number
    // that the page later sends as `item` and ItemOf uses as the index.
    for (const BudgetItem& i : session->items)
      items.push_back(
          {{"branch", i.branch}, {"name", i.name}, {"year", i.year}, {"version", i.version}, {"expense", i.expense}});
    return JsonReply(status::ok, req, {{"operator", session->operatorCode}, {"items", items}});
  }

  void Logout(const Request& req, const std::shared_ptr<Session>& session) {
    if (!OriginAllowed(req)) return Refuse(JsonReply(status::forbidden, req, {{"error", "origin"}}));
    // Without a session the answer is still ok and still clears the cookie, so a repeated logout
    // does no harm.
    if (session) p_.sessions.End(session, "saída do operador");
    auto res = JsonReply(status::ok, req, {{"ok", true}});
    res.set(field::set_cookie, CookieHeader("", true));
    Send(std::move(res));
  }

  Response Download(const Request& req, const std::shared_ptr<Session>& session, const std::string& token) {
    if (!session) return JsonReply(status::unauthorized, req, {{"error", "not signed in"}});
    // The token is only a key into this session's own table. The path read (`first`) and the name
    // offered to the browser (`second`) both come from the entry, not from the request.
    auto it = session->downloads.find(token);
    if (it == session->downloads.end()) return JsonReply(status::not_found, req, {{"error", "not found"}});
    std::ifstream in(it->second.first, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    auto res = Make(status::ok, req, body.str(), "application/octet-stream");
    res.set(field::content_disposition, "attachment; filename=\"" + it->second.second + "\"");
    return res;
  }

  // The operator of a well-formed login body; nullopt (and the answer sent)
  // otherwise.
  std::optional<std::string> LoginOperator(const Request& req, const json& body) {
    // The tests run left to right: each type is checked before get, which would throw on another
    // type. Text that was no JSON arrives as a discarded value and fails is_object. The operator
    // takes 1 to 32 bytes and the password at most 1024; an empty password passes here.
    if (!body.is_object() || !body.contains("operator") || !body["operator"].is_string() ||
        !body.contains("password") || !body["password"].is_string() || body["operator"].get<std::string>().empty() ||
        body["operator"].get<std::string>().size() > 32 || body["password"].get<std::string>().size() > 1024) {
      Send(JsonReply(status::bad_request, req, {{"error", "Informe o operador e a senha."}}));
      return std::nullopt;
    }
    std::string op = body["operator"].get<std::string>();
    // Control characters such as a newline (0x0A) are refused. The cast matters where char is
    // signed: a UTF-8 byte such as 0xC3 would be negative there, and accented names would be
    // refused.
    for (char c : op)
      if (static_cast<unsigned char>(c) < 0x20) {
        Send(JsonReply(status::bad_request, req, {{"error", "Operador inválido."}}));
        return std::nullopt;
      }
    return op;
  }

  void Login(Request req) {
    if (!OriginAllowed(req))
      return Refuse(JsonReply(status::forbidden, req, {{"error", "Entrada recusada: página de outra origem."}}));
    json body = json::parse(req.body(), nullptr, false);
    const auto op = LoginOperator(req, body);
    if (!op) return;
    // Copy first, then wipe the parsed value and the raw body, so that the copy handed to the
    // login check is the one this method keeps. The request itself lives on for its version and
    // keep-alive setting.
    auto password = std::make_shared<std::string>(body["password"].get<std::string>());
    Wipe(body["password"].get_ref<std::string&>());
    Wipe(req.body());
    const auto started = Clock::now();
    LoginGate::Attempt attempt{peer_, *op};
    const bool atCap = p_.sessions.SessionsOf(*op) >= p_.options.sessionsPerOperator;
    switch (p_.login.Admit(attempt, *password, atCap)) {
      case LoginGate::Verdict::TooMany:
        Wipe(*password);
        return Delayed(started, JsonReply(status::too_many_requests, req,
                                          {{"error", "Muitas tentativas de login. Aguarde e tente novamente."}}));
      case LoginGate::Verdict::SessionCap:
        Wipe(*password);
        return Send(JsonReply(status::too_many_requests, req,
                              {{"error", "Este operador já tem o máximo de sessões abertas."}}));
      case LoginGate::Verdict::Go: break;
    }
    auto self = this->shared_from_this();
    // Check reports back through a callback, after this method may have returned, so the request
    // moves to the heap and the operator is copied into the callback.
    auto request = std::make_shared<Request>(std::move(req));
    p_.login.Check(attempt, password,
                   [self, request, op = *op, started](LoginGate::Result result, const std::string& pass) {
                     self->LoggedIn(*request, op, pass, started, std::move(result));
                   });
  }

  void LoggedIn(const Request& req, const std::string& op, const std::string& password, Clock::time_point started,
                LoginGate::Result result) {
    if (!result.ok) return Delayed(started, JsonReply(status::unauthorized, req, {{"error", result.error}}));
    auto s = p_.sessions.Open(op);
    if (!s)
      return Send(JsonReply(status::internal_server_error, req, {{"error", "Não foi possível abrir a sessão."}}));
    // Kept for the session's screens (each starts a host that signs in);
    // a session whose password cannot be locked away ends with its screen.
    s->password = KeptSecret(password);
    // The login's connection stays with the session until the first embedded screen takes it in
    // Upgrade.
    s->client = std::move(result.client);
    s->items = std::move(result.items);
    s->version = result.version;
    auto res = JsonReply(status::ok, req, {{"ok", true}, {"operator", op}});
    res.set(field::set_cookie, CookieHeader(s->token, false));
    Send(std::move(res));
  }

  // A request from a page that is not ours (another Host or Origin) is
  // answered after a pause and the connection closed, so that a flood of
  // them costs the gateway little; meanwhile the connection may give way to
  // a new one.
  void Refuse(Response res) {
    res.keep_alive(false);
    auto timer = std::make_shared<boost::asio::steady_timer>(p_.io);
    timer->expires_after(kRefusalPause);
    auto self = this->shared_from_this();
    auto shared = std::make_shared<Response>(std::move(res));
    WaitForClient();
    timer->async_wait([self, timer, shared](boost::beast::error_code) {
      // The connection may have given way during the pause, leaving nobody to answer. Otherwise
      // Busy comes before the write, so that it is not closed halfway through the answer.
      if (!boost::beast::get_lowest_layer(self->stream_).socket().is_open()) return;
      self->slot_->Busy();
      self->Send(std::move(*shared));
    });
  }

  // A failed login answers no sooner than the setting, however it failed.
  void Delayed(Clock::time_point started, Response res) {
    auto timer = std::make_shared<boost::asio::steady_timer>(p_.io);
    // Counted from the start of the attempt, not from now: with a delay of 1000 ms, a check that
    // took 300 ms waits 700 more, and one that took 1200 ms is answered at once.
    timer->expires_at(started + p_.options.loginDelay);
    auto self = this->shared_from_this();
    auto shared = std::make_shared<Response>(std::move(res));
    timer->async_wait([self, timer, shared](boost::beast::error_code) { self->Send(std::move(*shared)); });
  }

  // The item a `mode=embedded` upgrade names: nullopt for the standalone
  // screen, false in `valid` for a bad one.
  std::optional<BudgetItem> ItemOf(const std::string& target, const Session& s, bool& valid) const {
    valid = true;
    if (QueryValue(target, "mode") != "embedded") return std::nullopt;
    const std::string text = QueryValue(target, "item");
    std::size_t index = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    // from_chars stops at the first character that is no digit, so the end is compared too: "3x"
    // is refused although 3 was read. The unsigned index refuses "-1", and with five items only 0
    // to 4 pass.
    valid = !text.empty() && ec == std::errc() && p == text.data() + text.size() && index < s.items.size();
    if (!valid) return std::nullopt;
    return s.items[index];
  }

  void Upgrade(Request req, std::shared_ptr<Session> s) {
    if (!OriginAllowed(req)) return Refuse(JsonReply(status::forbidden, req, {{"error", "origin"}}));
    if (!s) return Send(JsonReply(status::unauthorized, req, {{"error", "not signed in"}}));
    // One screen per session: an open socket, a start under way or a host still there each refuse
    // another. `starting` is set below before the lookup is posted, so a second upgrade arriving
    // during the lookup is refused as well.
    if (s->ws || s->starting || s->host)
      return Send(JsonReply(status::conflict, req, {{"error", "the screen is open already"}}));
    const std::string target(req.target());
    const std::string mode = QueryValue(target, "mode");
    if (mode != "standalone" && mode != "embedded")
      return Send(JsonReply(status::bad_request, req, {{"error", "mode"}}));
    bool valid = true;
    const std::optional<BudgetItem> item = ItemOf(target, *s, valid);
    if (!valid) return Send(JsonReply(status::bad_request, req, {{"error", "item"}}));
    // The deadline Read set belongs to the stream and would go with it, cutting off the WebSocket
    // later. After the move this object must not touch stream_ again; the slot is shared with the
    // new owner, so the connection stays counted.
    boost::beast::get_lowest_layer(stream_).expires_never();
    auto ws = std::make_shared<WsConnection<Stream>>(p_, std::move(stream_), s, slot_);
    s->ws = ws;
    s->starting = true;
    s->lastActive = Clock::now();
    ws->Accept(std::move(req));
    const GatewayParts& g = p_;
    const std::string expenseName = g.options.expenseName;
    if (!item) {
      // The host's arguments are positional. A standalone screen has no item, so the places that
      // carry branch, sequence and status in the embedded call below stay empty, as does the last.
      g.host.Start(s, {"criaProdDesp", g.options.year, s->version, "", expenseName, "", g.options.expense, "", ""});
      return;
    }
    // The item's status and sequence come from the server, on the pool:
    // through the login's connection while it is there (the first screen),
    // else (or when it is gone meanwhile) through a new one signed in with
    // the kept password.
    auto client = std::shared_ptr<platform::net::JsonRpcClient>(std::move(s->client));
    // The pool works on its own copies of the secret and the operator and leaves the session's
    // fields alone; `s` is only carried along for the step back on g.io. The connection is not
    // captured and may be gone by then, so what `g` refers to has to outlive the lookup.
    auto secret = std::make_shared<KeptSecret>(s->password.View());
    const long long screen = s->screen;
    boost::asio::post(g.lookups, [&g, s, client, secret, op = s->operatorCode, item = *item, expenseName, screen] {
      auto details = client ? DetailsOf(*client, item) : std::nullopt;
      if (client) client->Close();
      if (!details && !secret->Empty()) {
        try {
          auto fresh = SignIn(g.options, op, secret->View(), "");
          details = DetailsOf(*fresh, item);
          fresh->Close();
        } catch (const std::exception&) {
          // Not found: said below.
        }
      }
      // Reached on the failure path too, since the catch above ends there; the pool's copy of the
      // password does not outlast the lookup.
      secret->Wipe();
      boost::asio::post(g.io, [&g, s, item, details, expenseName, screen] {
        // While the lookup ran, the session may have ended or moved on to another screen. The
        // number saved at the upgrade tells, and a late result is dropped instead of starting a
        // host for the wrong screen.
        if (s->ended || s->screen != screen) return;
        if (!details) {
          // Back to the start page, signed in, where the next screen can start.
          if (s->password.Empty()) return g.sessions.End(s, "o item de orçamento não foi encontrado");
          return g.sessions.CloseScreen(s, "O item de orçamento não foi encontrado.");
        }
        g.host.Start(s, {"criaProdDesp", item.year, item.version, item.branch, expenseName, details->sequence,
                         item.expense, details->status, "BRV10000"});
      });
    });
  }

  HttpServer& server_;
  const GatewayParts& p_;
  Stream stream_;
  // Must stay declared before slot_: members are initialised in this order, and the slot is built
  // from peer_ after the constructor's parameter has been moved into it.
  std::string peer_;
  std::shared_ptr<ConnectionSlot> slot_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
};

}  // namespace web
