#include "tests/support/ScriptedServer.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/data/PacketCodec.h"

namespace tests::support {

using nlohmann::json;

Reply Reply::Value(Variant value) {
  Reply r;
  r.kind = Kind::Value;
  r.value = std::move(value);
  return r;
}

Reply Reply::Accepted(Variant payload) { return Value(Envelope(0, "", std::move(payload))); }

Reply Reply::Refused(int status, std::string message) { return Value(Envelope(status, message, Variant())); }

Reply Reply::Error(int code, std::string message) {
  Reply r;
  r.kind = Kind::Error;
  r.code = code;
  r.message = std::move(message);
  return r;
}

Reply Reply::Drop() {
  Reply r;
  r.kind = Kind::Drop;
  return r;
}

Reply Reply::NoAnswer() {
  Reply r;
  r.kind = Kind::NoAnswer;
  return r;
}

// Returns the reply itself so that calls can be chained; a second value for the same index
// replaces the first.
Reply& Reply::WithRef(int index, Variant v) {
  refs[index] = std::move(v);
  return *this;
}

Variant Envelope(int status, const std::string& message, Variant payload) {
  return Variant::array({Variant(status), Variant(message), std::move(payload)});
}

namespace {

json ErrorLine(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The outcome of one request line.
struct Outcome {
  enum class Action { Answer, Drop, NoAnswer } action = Action::Answer;
  json reply;
};

// Lets the server keep plain and TLS sessions, which are different template instances, in a single
// list.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void Start() = 0;
  virtual void Shut(bool notice) = 0;
};

}  // namespace

struct ScriptedServer::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  // The TLS context outlives the io_context (whose destruction may destroy
  // streams still held by pending handlers).
  Options options;
  std::optional<asio::ssl::context> ssl;
  asio::io_context io{1};
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  int port = 0;

  // Guards the members from handlers to connections. It is not recursive, so it is released before
  // any scripted callback runs.
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  LoginCheck loginCheck;
  std::vector<RecordedCall> calls;
  std::vector<RecordedLogin> logins;
  int connections = 0;

  // Weak, because a session is kept alive by the handler of its own pending operation and goes
  // away when no such handler is left.
  std::vector<std::weak_ptr<SessionBase>> sessions;  // server thread only

  void Accept();
  Outcome Handle(int connection, bool& loggedIn, const std::string& line);
  void ShutAll(bool notice) {
    for (auto& w : sessions)
      if (auto s = w.lock()) s->Shut(notice);
    sessions.clear();
  }
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(ScriptedServer::Impl& impl, Stream stream, int id) : impl_(impl), stream_(std::move(stream)), id_(id) {}

  void Start() override {
    if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
      Read();
    } else {
      auto self = this->shared_from_this();
      stream_.async_handshake(asio::ssl::stream_base::server, [self](std::error_code ec) {
        if (ec) self->Close();
        else self->Read();
      });
    }
  }

  // The notice has a null id because it answers no request. It is written synchronously so that it
  // goes out before Close, and open_ keeps it from being written to a session already closed.
  void Shut(bool notice) override {
    if (notice && open_) {
      std::string line = ErrorLine(nullptr, -32600, "conexão ociosa encerrada").dump() + "\n";
      std::error_code ignored;
      asio::write(stream_, asio::buffer(line), ignored);
    }
    Close();
  }

 private:
  void Read() {
    auto self = this->shared_from_this();
    asio::async_read_until(stream_, buffer_, '\n', [self](std::error_code ec, std::size_t n) {
      if (ec) {
        self->Close();
        return;
      }
      auto begin = asio::buffers_begin(self->buffer_.data());
      // n counts the newline, so "abc\n" gives n = 4 and a line of three characters.
      std::string line(begin, begin + static_cast<std::ptrdiff_t>(n - 1));
      // Consumes just this line; the read may have brought in part of the next one, which must
      // stay in the buffer.
      self->buffer_.consume(n);
      Outcome out = self->impl_.Handle(self->id_, self->loggedIn_, line);
      switch (out.action) {
        case Outcome::Action::Drop: self->Close(); return;
        // The connection stays open and later requests are still served; only this one is left
        // waiting.
        case Outcome::Action::NoAnswer: self->Read(); return;
        case Outcome::Action::Answer: self->Write(out.reply.dump() + "\n"); return;
      }
    });
  }

  void Write(std::string text) {
    out_ = std::move(text);
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(out_), [self](std::error_code ec, std::size_t) {
      if (ec) self->Close();
      else self->Read();
    });
  }

  // May run more than once, for instance from Shut and then from the cancelled read; errors are
  // ignored for that reason. Closing makes the pending operation complete with an error, which
  // releases the session. lowest_layer reaches the socket for both stream types, and no TLS
  // closing message is sent.
  void Close() {
    open_ = false;
    std::error_code ignored;
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
  }

  ScriptedServer::Impl& impl_;
  Stream stream_;
  // Caps unread input at 64 * 1,048,576 = 67,108,864 bytes. A line that fills it without a newline
  // ends the read with an error and closes the connection.
  asio::streambuf buffer_{64u << 20};
  std::string out_;
  int id_;
  bool loggedIn_ = false;
  bool open_ = true;
};

}  // namespace

void ScriptedServer::Impl::Accept() {
  acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (ec) return;  // closed: the server is stopping
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    int id;
    {
      std::lock_guard lock(mutex);
      id = ++connections;
    }
    std::shared_ptr<SessionBase> s;
    if (ssl)
      s = std::make_shared<Session<asio::ssl::stream<asio::ip::tcp::socket>>>(
          *this, asio::ssl::stream<asio::ip::tcp::socket>(std::move(socket), *ssl), id);
    else s = std::make_shared<Session<asio::ip::tcp::socket>>(*this, std::move(socket), id);
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    sessions.push_back(s);
    s->Start();
    Accept();
  });
}

Outcome ScriptedServer::Impl::Handle(int connection, bool& loggedIn, const std::string& line) {
  Outcome out;
  json request;
  try {
    request = json::parse(line);
  } catch (const json::parse_error&) {
    out.reply = ErrorLine(nullptr, -32700, "erro de análise: a linha não é JSON");
    return out;
  }
  if (!request.is_object() || request.value("jsonrpc", "") != "2.0" || !request.contains("method") ||
      !request["method"].is_string()) {
    out.reply = ErrorLine(request.is_object() && request.contains("id") ? request["id"] : json(), -32600,
                          "requisição inválida");
    return out;
  }
  const json id = request.contains("id") ? request["id"] : json();
  const std::string method = request["method"].get<std::string>();
  const json params = request.contains("params") ? request["params"] : json();

  if (method == "login") {
    if (!params.is_object() || !params.contains("server") || !params["server"].is_string() ||
        !params.contains("operator") || !params["operator"].is_string() || !params.contains("password") ||
        !params["password"].is_string()) {
      out.reply = ErrorLine(id, -32602, "parâmetros de login inválidos");
      return out;
    }
    RecordedLogin login{params["server"].get<std::string>(), params["operator"].get<std::string>(),
                        params["password"].get<std::string>(), false, connection};
    LoginCheck check;
    {
      std::lock_guard lock(mutex);
      check = loginCheck;
    }
    login.accepted = !check || check(login.server, login.operatorCode, login.password);
    {
      std::lock_guard lock(mutex);
      logins.push_back(login);
    }
    loggedIn = login.accepted;
    out.reply = login.accepted ? json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"operator", login.operatorCode}}}}
                               : ErrorLine(id, -32001, "Operador ou senha inválidos");
    return out;
  }
  if (!loggedIn) {
    out.reply = ErrorLine(id, -32002, "login necessário antes de " + method);
    return out;
  }

  RecordedCall call;
  call.method = method;
  call.connection = connection;
  if (!params.is_array()) {
    out.reply = ErrorLine(id, -32602, "params deve ser uma lista");
    return out;
  }
  try {
    for (const auto& p : params) {
      bool byRef = p.is_object() && p.size() == 1 && p.contains("ref");
      call.args.push_back(platform::data::variantFromJson(byRef ? p["ref"] : p));
      call.byRef.push_back(byRef);
    }
  } catch (const std::exception& e) {
    out.reply = ErrorLine(id, -32602, std::string("argumento inválido: ") + e.what());
    return out;
  }
  Handler handler;
  {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    auto it = handlers.find(method);
    if (it != handlers.end()) handler = it->second;
  }
  if (!handler) {
    out.reply = ErrorLine(id, -32601, "método não roteirizado: " + method);
    return out;
  }
  Reply reply;
  try {
    reply = handler(call.args);
  } catch (const std::exception& e) {
    out.reply = ErrorLine(id, -32603, e.what());
    return out;
  }
  switch (reply.kind) {
    case Reply::Kind::Drop: out.action = Outcome::Action::Drop; return out;
    case Reply::Kind::NoAnswer: out.action = Outcome::Action::NoAnswer; return out;
    case Reply::Kind::Error: out.reply = ErrorLine(id, reply.code, reply.message); return out;
    case Reply::Kind::Value: break;
  }
  json result{{"value", platform::data::variantToJson(reply.value)}};
  if (!reply.refs.empty()) {
    json refs = json::object();
    for (const auto& [index, v] : reply.refs) refs[std::to_string(index)] = platform::data::variantToJson(v);
    result["refs"] = std::move(refs);
  }
  out.reply = json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
  return out;
}

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // A certificate file is what turns TLS on; the key file is read only then. Failures here throw
  // out of the constructor, before the thread exists.
  if (!impl_->options.certFile.empty()) {
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain_file(impl_->options.certFile);
    impl_->ssl->use_private_key_file(impl_->options.keyFile, asio::ssl::context::pem);
  }
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The bind asked for port 0, so the real port is known only now.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The first accept must be queued before the thread starts, because run() returns at once when
  // there is no work.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ScriptedServer::~ScriptedServer() {
  // Closing is posted so that the sockets are touched on their own thread. stop() then makes run()
  // return even with operations pending, and join waits for that before impl_ is destroyed.
  asio::post(impl_->io, [this] {
    std::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->ShutAll(false);
    impl_->io.stop();
  });
  impl_->thread.join();
}

int ScriptedServer::Port() const { return impl_->port; }
bool ScriptedServer::Tls() const { return impl_->ssl.has_value(); }
std::string ScriptedServer::CertFile() const { return impl_->options.certFile; }

void ScriptedServer::On(const std::string& method, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[method] = std::move(handler);
}

void ScriptedServer::Answer(const std::string& method, Reply reply) {
  // The handler keeps its own copy of the reply and returns a fresh one each time, so the answer
  // can be repeated.
  On(method, [reply](const std::vector<Variant>&) { return reply; });
}

void ScriptedServer::CheckLogin(LoginCheck check) {
  std::lock_guard lock(impl_->mutex);
  impl_->loginCheck = std::move(check);
}

void ScriptedServer::RequireLogin(std::string operatorCode, std::string password) {
  CheckLogin([operatorCode, password](const std::string&, const std::string& op, const std::string& pw) {
    return op == operatorCode && pw == password;
  });
}

// Returns a copy, so the test can inspect it while the server goes on recording.
std::vector<RecordedCall> ScriptedServer::Calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

std::vector<RecordedCall> ScriptedServer::Calls(const std::string& method) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedCall> out;
  for (const auto& c : impl_->calls)
    if (c.method == method) out.push_back(c);
  return out;
}

std::vector<std::string> ScriptedServer::Methods() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const auto& c : impl_->calls) out.push_back(c.method);
  return out;
}

std::vector<RecordedLogin> ScriptedServer::Logins() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logins;
}

int ScriptedServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// Clears logins as well as calls, but not the connection count or the handlers.
void ScriptedServer::ClearCalls() {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.clear();
  impl_->logins.clear();
}

// Returns once the server thread has shut the sessions. It must not be called from a handler: that
// would block the very thread it waits for.
void ScriptedServer::DropConnections(bool notice) {
  std::promise<void> done;
  asio::post(impl_->io, [this, notice, &done] {
    impl_->ShutAll(notice);
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace tests::support
