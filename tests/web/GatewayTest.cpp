// brv-web against a real brv-server on a temporary SQLite database with the
// demo data: the login, the cookie, the WebSocket's checks, what the
// browser may send and where the password goes.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// An unreadable file gives an empty string, not an error. Binary mode and reading to the end also
// suit the /proc files used below, whose entries are separated by NUL bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process whose stderr goes to a file.
struct Child {
  pid_t pid = -1;
  std::string log;
  // `files`: the most descriptors it may hold (0: as this process).
  Child(std::vector<std::string> args, std::string logFile, rlim_t files = 0) : log(std::move(logFile)) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (files) {
        rlimit limit{files, files};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      FILE* f = std::fopen(log.c_str(), "w");
      if (f) dup2(fileno(f), 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // The port of the first "listening on ...:PORT" line.
  int Port() const {
    const std::regex re("listening on [a-z:/]*127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 600; ++i) {
      std::smatch m;
      const std::string text = ReadFile(log);
      if (std::regex_search(text, m, re)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

struct Reply {
  int status = 0;
  std::string body, cookie;
  // With exceptions off, a body that is not JSON gives a discarded value instead of throwing here.
  json Json() const { return json::parse(body, nullptr, false); }
};

// Where a request comes from and what its Host says (default: this
// gateway's own address).
struct From {
  std::string address;  // the client's own (a 127.x.y.z); "" for any
  std::optional<std::string> host;
  int port = 0;  // 0: the suite's gateway
  From() = default;
  From(std::string a, std::optional<std::string> h = std::nullopt, int p = 0)
      : address(std::move(a)), host(std::move(h)), port(p) {}
  From(const char* a) : From(std::string(a)) {}
};

class GatewayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tests::support::TempDir();
    // The server counts the browsers' addresses the gateway passes on.
    ::setenv("BRV_TRUSTED_GATEWAY", "127.0.0.1", 1);
    server_ = new Child({BRV_SERVER_PATH, "--db", "sqlite:" + dir_->File("db.sqlite"), "--listen", "127.0.0.1:0",
                         "--demo", "--demo-password-file", dir_->File("pw"), "--quiet"},
                        dir_->File("server.log"));
    serverPort_ = server_->Port();
    ASSERT_GT(serverPort_, 0) << ReadFile(dir_->File("server.log"));
    password_ = ReadFile(dir_->File("pw"));
    while (!password_.empty() && (password_.back() == '\n' || password_.back() == '\r')) password_.pop_back();
    web_ = new Child({BRV_WEB_PATH, "--listen", "127.0.0.1:0", "--server-port", std::to_string(serverPort_), "--host",
                      BRV_HOST_PATH, "--static", BRV_WEB_STATIC, "--login-delay-ms", "300", "--sessions-per-operator",
                      "3", "--max-message", "4096", "--expense-name", "Material"},
                     dir_->File("web.log"));
    port_ = web_->Port();
    ASSERT_GT(port_, 0) << ReadFile(dir_->File("web.log"));
  }
  static void TearDownTestSuite() {
    delete web_;
    delete server_;
    delete dir_;
  }

  // As a default argument this is evaluated at each call, so it sees the port found by the set-up.
  static std::string Origin() { return "http://127.0.0.1:" + std::to_string(port_); }

  static Reply Request(http::verb verb, const std::string& target, const std::string& body = "",
                       const std::string& cookie = "", const std::string& origin = Origin()) {
    return RequestOf({}, verb, target, body, cookie, origin);
  }


  // A client socket bound to `address` ("" for any).
  static void Connect(beast::tcp_stream& stream, const std::string& address, int port) {
    if (!address.empty()) {
      stream.socket().open(tcp::v4());
      stream.socket().bind(tcp::endpoint(asio::ip::make_address(address), 0));
    }
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }

  static Reply RequestOf(const From& from, http::verb verb, const std::string& target, const std::string& body = "",
                         const std::string& cookie = "", const std::string& origin = Origin()) {
    const int port = from.port ? from.port : port_;
    asio::io_context io;
    beast::tcp_stream stream(io);
    Connect(stream, from.address, port);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, from.host ? *from.host : "127.0.0.1:" + std::to_string(port));
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    // A request the gateway never answers fails the test instead of hanging it.
    pollfd answer{stream.socket().native_handle(), POLLIN, 0};
    if (::poll(&answer, 1, 60'000) != 1) throw std::runtime_error("no answer within 60 s to " + target);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    Reply r;
    r.status = static_cast<int>(res.result_int());
    r.body = res.body();
    r.cookie = std::string(res[http::field::set_cookie]);
    return r;
  }

  // The status of a WebSocket upgrade request, as plain HTTP.
  static int UpgradeStatus(const std::string& cookie, const std::string& query, const std::string& origin = Origin(),
                           const std::string& host = "127.0.0.1:" + std::to_string(port_)) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
    http::request<http::empty_body> req{http::verb::get, "/ws?" + query, 11};
    req.set(http::field::host, host);
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    req.set(http::field::sec_websocket_version, "13");
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return static_cast<int>(res.result_int());
  }

  static Reply Login(const std::string& op, const std::string& password, const From& from = From()) {
    return RequestOf(from, http::verb::post, "/api/login", json{{"operator", op}, {"password", password}}.dump(), "",
                     from.port ? "http://127.0.0.1:" + std::to_string(from.port) : Origin());
  }

  // "brv_session=TOKEN" of a Set-Cookie header.
  static std::string CookieOf(const Reply& r) { return r.cookie.substr(0, r.cookie.find(';')); }

  struct Ws {
    // Declared before ws, which is built on it and must be destroyed first.
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::error_code error;
    int status = 0;

    Ws(const std::string& cookie, const std::string& query, const std::string& origin = Origin(), int port = port_) {
      beast::get_lowest_layer(ws).connect(
          tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
      ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        if (!origin.empty()) req.set(http::field::origin, origin);
      }));
      websocket::response_type res;
      ws.handshake(res, "127.0.0.1:" + std::to_string(port), "/ws?" + query, error);
      status = static_cast<int>(res.result_int());
      beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(40));
    }
    void Send(const std::string& text) { ws.write(asio::buffer(text)); }
    // The next message that satisfies `want`; null when the socket closed first.
    json Until(const std::function<bool(const json&)>& want) {
      for (;;) {
        beast::flat_buffer b;
        beast::error_code ec;
        ws.read(b, ec);
        if (ec) return nullptr;
        json m = json::parse(beast::buffers_to_string(b.data()), nullptr, false);
        if (want(m)) return m;
      }
    }
    json Reply(long long id) {
      return Until([id](const json& m) { return m.value("type", "") == "reply" && m.value("id", -1LL) == id; });
    }
    json FirstState() {
      return Until([](const json& m) { return m.value("type", "") == "state"; });
    }
    // The gateway's copy of the screen once `want` holds of it (asked again
    // as the changes come); null when it does not within the deadline.
    json StateWhere(const std::function<bool(const json&)>& want, long long& nextId) {
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (Clock::now() < deadline) {
        const long long id = nextId++;
        Send(json{{"cmd", "state"}, {"id", id}}.dump());
        json r = Reply(id);
        if (r.is_null()) return nullptr;
        if (r.value("ok", false) && want(r["state"])) return r["state"];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return nullptr;
    }
  };

  static const json& ActiveForm(const json& state) {
    for (const json& f : state["forms"])
      if (f.value("active", false)) return f;
    return state["forms"][0];
  }

  // The brv-host children of the gateway.
  static std::vector<pid_t> HostChildren() {
    // Linux lists children under the thread that started them, so the lists of all the gateway's
    // threads are joined.
    std::vector<pid_t> out;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(web_->pid) + "/task")) {
      std::istringstream in(ReadFile(task.path().string() + "/children"));
      for (pid_t p; in >> p;) out.push_back(p);
    }
    return out;
  }

  static tests::support::TempDir* dir_;
  static Child* server_;
  static Child* web_;
  static int serverPort_, port_;
  static std::string password_;
};

// Null until the set-up of the suite has run; plain pointers let the tear-down choose the order of
// destruction.
tests::support::TempDir* GatewayTest::dir_ = nullptr;
Child* GatewayTest::server_ = nullptr;
Child* GatewayTest::web_ = nullptr;
int GatewayTest::serverPort_ = 0;
int GatewayTest::port_ = 0;
std::string GatewayTest::password_;

TEST_F(GatewayTest, LoginSetsARandomHttpOnlyStrictCookie) {
  Reply a = Login("0042", password_);
  // The same operator and password again, to show that the token does not depend on them.
  Reply b = Login("0042", password_);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_NE(a.cookie.find("HttpOnly"), std::string::npos) << a.cookie;
  EXPECT_NE(a.cookie.find("SameSite=Strict"), std::string::npos) << a.cookie;
  EXPECT_EQ(a.cookie.find("Secure"), std::string::npos) << "no TLS here: " << a.cookie;
  // 64 hexadecimal digits are 32 bytes.
  EXPECT_TRUE(std::regex_match(CookieOf(a), std::regex("brv_session=[0-9a-f]{64}"))) << a.cookie;
  EXPECT_NE(CookieOf(a), CookieOf(b));
  Reply session = Request(http::verb::get, "/api/session", "", CookieOf(a));
  EXPECT_EQ(session.status, 200);
  EXPECT_EQ(session.Json().value("operator", ""), "0042");
  EXPECT_FALSE(session.Json()["items"].empty()) << "the budget items come from the server";
  // Both sessions are closed so that they do not count towards the three this operator may have.
  // The old cookie must then be worthless to the gateway itself, whatever a browser still keeps.
  for (const Reply* r : {&a, &b}) Request(http::verb::post, "/api/logout", "", CookieOf(*r));
  EXPECT_EQ(Request(http::verb::get, "/api/session", "", CookieOf(a)).status, 401) << "logged out";
}

// `brv-web --list-items` (scripts/run.sh) asks the server as the login does:
// the same items as the start page, each with its status and sequence.
TEST_F(GatewayTest, ListItemsPrintsTheStartPagesItems) {
  Reply a = Login("0042", password_);
  ASSERT_EQ(a.status, 200) << a.body;
  const json items = Request(http::verb::get, "/api/session", "", CookieOf(a)).Json()["items"];
  Request(http::verb::post, "/api/logout", "", CookieOf(a));
  ASSERT_FALSE(items.empty());
  const std::string wrong = dir_->File("wrong-pw");
  std::ofstream(wrong) << "wrong\n";
  struct Case {
    const char* op;
    std::string passwordFile;
    int status;
  };
  for (const Case& c : {Case{"0042", dir_->File("pw"), 0}, Case{"0042", wrong, 1}, Case{"", dir_->File("pw"), 2}}) {
    const std::string out = dir_->File("items.out");
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::fopen(out.c_str(), "w");
      if (f) dup2(fileno(f), 1);
      ::setenv("BRV_OPERATOR", c.op, 1);
      ::setenv("BRV_PASSWORD_FILE", c.passwordFile.c_str(), 1);
      const std::string port = std::to_string(serverPort_);
      execl(BRV_WEB_PATH, BRV_WEB_PATH, "--list-items", "--server-port", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.op << " " << c.passwordFile;
    if (c.status != 0) continue;
    std::istringstream lines(ReadFile(out));
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
      ASSERT_LT(n, items.size()) << line;
      const json& i = items[n];
      std::vector<std::string> cells;
      std::istringstream cellsIn(line);
      for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
      ASSERT_EQ(cells.size(), 8u) << line;
      EXPECT_EQ(cells[0], i["branch"]);
      EXPECT_EQ(cells[1], i["name"]);
      EXPECT_EQ(cells[2], i["year"]);
      EXPECT_EQ(cells[3], i["version"]);
      EXPECT_EQ(cells[4], i["expense"]);
      EXPECT_FALSE(cells[5].empty()) << "the demo's items all have a status: " << line;
      EXPECT_FALSE(cells[6].empty()) << line;
    }
    EXPECT_EQ(n, items.size());
  }
}

TEST_F(GatewayTest, RefusesLoginsFromOtherOriginsAndBadRequests) {
  EXPECT_EQ(Request(http::verb::post, "/api/login", json{{"operator", "0042"}, {"password", password_}}.dump(), "",
                    "http://evil.example")
                .status,
            403);
  EXPECT_EQ(Request(http::verb::post, "/api/login", json{{"operator", "0042"}, {"password", password_}}.dump(), "",
                    "")
                .status,
            403);
  EXPECT_EQ(Request(http::verb::post, "/api/login", "{\"operator\":1}").status, 400);
}

TEST_F(GatewayTest, WebSocketWantsTheCookieAndThePagesOrigin) {
  Reply login = Login("0042", password_);
  ASSERT_EQ(login.status, 200);
  // Each request is wrong in one point only: 401 for the cookie, 403 for the origin, 400 for an
  // unknown mode or item. The 64 letters have the form of a real token, so it is an unknown
  // session that is refused, not a bad format.
  EXPECT_EQ(UpgradeStatus("", "mode=standalone"), 401);
  EXPECT_EQ(UpgradeStatus("brv_session=" + std::string(64, 'a'), "mode=standalone"), 401);
  EXPECT_EQ(UpgradeStatus(CookieOf(login), "mode=standalone", "http://evil.example"), 403);
  EXPECT_EQ(UpgradeStatus(CookieOf(login), "mode=standalone", ""), 403);
  EXPECT_EQ(UpgradeStatus(CookieOf(login), "mode=nothing"), 400);
  EXPECT_EQ(UpgradeStatus(CookieOf(login), "mode=embedded&item=99999"), 400);
  Request(http::verb::post, "/api/logout", "", CookieOf(login));
}

TEST_F(GatewayTest, TheScreenRunsInItsOwnHostAndRefusesWhatAPersonCannotDo) {
  Reply login = Login("0042", password_);
  ASSERT_EQ(login.status, 200);
  Ws ws(CookieOf(login), "mode=embedded&item=0");
  ASSERT_EQ(ws.status, 101) << ws.error.message();
  json state = ws.FirstState();
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["state"]["forms"][0]["name"], "frmProdDesp");

  // The host's command line names the password file, never the password,
  // and the file is gone once the host has logged in.
  auto hosts = HostChildren();
  ASSERT_EQ(hosts.size(), 1u);
  std::string cmdline = ReadFile("/proc/" + std::to_string(hosts[0]) + "/cmdline");
  std::string environment = ReadFile("/proc/" + std::to_string(hosts[0]) + "/environ");
  EXPECT_EQ(cmdline.find(password_), std::string::npos);
  EXPECT_EQ(environment.find(password_), std::string::npos);
  std::vector<std::string> args;
  for (std::size_t p = 0, e; (e = cmdline.find('\0', p)) != std::string::npos; p = e + 1)
    args.push_back(cmdline.substr(p, e - p));
  auto at = std::find(args.begin(), args.end(), "--password-file");
  ASSERT_NE(at, args.end());
  EXPECT_FALSE(std::filesystem::exists(*(at + 1)));
  EXPECT_NE(std::find(args.begin(), args.end(), "--ui"), args.end());

  // What only the gateway chooses is refused, and the session goes on; a
  // refusal says only that (the gateway's and the driver's words are not
  // the page's).
  ws.Send(R"({"cmd":"call","id":1,"entry":"criaReplicaOrca","args":[]})");
  EXPECT_EQ(ws.Reply(1), (json{{"type", "reply"}, {"ok", false}, {"id", 1}}));
  ws.Send(R"({"cmd":"set","id":2,"var":"stCDFILIAL","value":"0002"})");
  EXPECT_FALSE(ws.Reply(2).value("ok", true));
  ws.Send(R"({"cmd":"click","id":20,"control":"edtNmDespesa"})");  // disabled when embedded
  EXPECT_EQ(ws.Reply(20), (json{{"type", "reply"}, {"ok", false}, {"id", 20}}));
  // A person's action passes, and its change comes as a patch.
  ws.Send(R"({"cmd":"focus","id":3,"control":"dbgPadrao"})");
  EXPECT_TRUE(ws.Reply(3).value("ok", false));
  // The patch comes before the reply: a page that has the reply has the change.
  ws.Send(R"({"cmd":"key","id":4,"control":"dbgPadrao","key":"Down"})");
  json patch = ws.Until([](const json& m) { return m.value("type", "") == "patch"; });
  ASSERT_TRUE(patch.is_object());
  EXPECT_TRUE(ws.Reply(4).value("ok", false));
  EXPECT_LT(patch.dump().size(), state.dump().size() / 10) << "a change, not the snapshot";

  // The host ends with the session.
  Request(http::verb::post, "/api/logout", "", CookieOf(login));
  for (int i = 0; i < 100 && !HostChildren().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(HostChildren().empty());
}

// The person's actions reach the host in order and none meets a dialog it
// was not meant for: keys sent while a confirmation is on its way wait for
// its answer (which goes ahead of them), then go to the grid.
TEST_F(GatewayTest, ActionsSentBeforeADialogWaitForItsAnswerAndArriveInOrder) {
  Reply login = Login("0042", password_);
  ASSERT_EQ(login.status, 200);
  Ws ws(CookieOf(login), "mode=embedded&item=0");
  ASSERT_EQ(ws.status, 101) << ws.error.message();
  ASSERT_TRUE(ws.FirstState().is_object());
  ws.Send(
      R"({"cmd":"cells","id":1,"grid":"dbgPadrao","row":3,"field":"VRORCAMENTOJAN","toRow":3,"toField":"VRORCAMENTOJAN"})");
  // The save asks first; the keys come before the question does.
  ws.Send(R"({"cmd":"click","id":2,"control":"sbtGravar"})");
  const char* keys[] = {"8", "6", "Enter"};
  for (int i = 0; i < 3; ++i)
    ws.Send(json{{"cmd", "key"}, {"id", 3 + i}, {"control", "dbgPadrao"}, {"key", keys[i]}}.dump());
  std::vector<long long> order;
  json dialog = ws.Until([&](const json& m) {
    if (m.value("type", "") == "reply") order.push_back(m.value("id", -1LL));
    return m.value("event", "") == "dialog";
  });
  ASSERT_TRUE(dialog.is_object());
  EXPECT_EQ(dialog["buttons"], json::array({"Yes", "No"}));
  ws.Send(R"({"cmd":"answer","id":6,"button":"No"})");
  json last = ws.Until([&](const json& m) {
    if (m.value("type", "") != "reply") return false;
    order.push_back(m.value("id", -1LL));
    EXPECT_TRUE(m.value("ok", false)) << m.dump();
    EXPECT_TRUE(m.value("completed", true)) << m.dump();
    return m.value("id", -1LL) == 5;
  });
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(order, (std::vector<long long>{1, 6, 2, 3, 4, 5}));
  long long next = 100;
  json state = ws.StateWhere(
      [](const json& st) {
        const json& d = ActiveForm(st)["datasets"]["cdsProdDesp"];
        const auto f = std::find(d["fields"].begin(), d["fields"].end(), "VRORCAMENTOJAN") - d["fields"].begin();
        return d["display"].contains("3") && d["display"]["3"][f] == "86,00";
      },
      next);
  EXPECT_TRUE(state.is_object()) << "the keys reached the cell after the answer";
  Request(http::verb::post, "/api/logout", "", CookieOf(login));
}

// A key sent without a control goes to the control that has the focus when
// its turn comes, as a key typed ahead: here after the focus the command
// before it moved.
TEST_F(GatewayTest, AKeyWithoutAControlGoesWhereTheFocusIsByThen) {
  Reply login = Login("0042", password_);
  ASSERT_EQ(login.status, 200);
  Ws ws(CookieOf(login), "mode=standalone");
  ASSERT_EQ(ws.status, 101) << ws.error.message();
  json first = ws.FirstState();
  ASSERT_TRUE(first.is_object());
  ASSERT_NE(ActiveForm(first["state"])["focus"], "medCdFilial");
  ws.Send(R"({"cmd":"focus","id":1,"control":"medCdFilial"})");
  for (int i = 0; i < 4; ++i) ws.Send(json{{"cmd", "key"}, {"id", 2 + i}, {"key", std::string(1, "0001"[i])}}.dump());
  for (long long id = 1; id <= 5; ++id) EXPECT_TRUE(ws.Reply(id).value("ok", false)) << id;
  long long next = 100;
  json state = ws.StateWhere(
      [](const json& st) { return ActiveForm(st)["controls"]["medCdFilial"].value("text", "") == "0001"; }, next);
  EXPECT_TRUE(state.is_object()) << "the keys went to the box the focus had moved to";
  Request(http::verb::post, "/api/logout", "", CookieOf(login));
}

TEST_F(GatewayTest, AMalformedMessageEndsThatSessionOnly) {
  // Two sessions stay open as bystanders, and each bad message gets a third of its own. With three
  // per operator, the second round can log in only if the first bad session gave its place back.
  Reply a = Login("0042", password_), b = Login("0042", password_);
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  Ws wa(CookieOf(a), "mode=standalone"), wb(CookieOf(b), "mode=standalone");
  ASSERT_TRUE(wa.FirstState().is_object());
  ASSERT_TRUE(wb.FirstState().is_object());
  for (const std::string& bad : {std::string("{not json"), std::string(5000, 'x')}) {
    Reply c = Login("0042", password_);
    ASSERT_EQ(c.status, 200);
    Ws wc(CookieOf(c), "mode=standalone");
    ASSERT_TRUE(wc.FirstState().is_object());
    wc.Send(bad);
    json ended = wc.Until([](const json& m) { return m.value("type", "") == "ended"; });
    // Both outcomes are accepted: an "ended" message, or a socket closed without one.
    EXPECT_TRUE(ended.is_null() || ended.is_object());
    // Nothing satisfies this condition, so the call can return only when reading fails, that is,
    // when the socket is closed. The 401 after it shows that the login ended along with the
    // socket.
    EXPECT_TRUE(wc.Until([](const json&) { return false; }).is_null()) << "closed";
    EXPECT_EQ(Request(http::verb::get, "/api/session", "", CookieOf(c)).status, 401);
  }
  wa.Send(R"({"cmd":"state","id":9})");
  EXPECT_TRUE(wa.Reply(9).value("ok", false));
  // Three sessions of one operator at most.
  EXPECT_EQ(Login("0042", password_).status, 200);
  EXPECT_EQ(Login("0042", password_).status, 429);
}

// Guessers of one operator's password, from many addresses or from one,
// are held back; the person who has the right password is not.
TEST_F(GatewayTest, GuessersDoNotKeepTheRightPasswordOut) {
  // The person signs in once (the gateway and the server now know the password).
  Reply first = Login("0042", password_, {"127.0.1.1"});
  ASSERT_EQ(first.status, 200) << first.body;
  Request(http::verb::post, "/api/logout", "", CookieOf(first));

  auto guess = [](std::vector<std::string> addresses, int each) {
    std::vector<std::thread> threads;
    std::vector<int> statuses(addresses.size() * static_cast<std::size_t>(each));
    for (std::size_t i = 0; i < addresses.size(); ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < each; ++k)
          statuses[i * static_cast<std::size_t>(each) + static_cast<std::size_t>(k)] =
              Login("0042", "guess" + std::to_string(i) + "-" + std::to_string(k), {addresses[i]}).status;
      });
    for (auto& t : threads) t.join();
    return statuses;
  };
  // Six guesses from one address; then eight guessers, each from
  // addresses of its own.
  for (int status : guess(std::vector<std::string>(6, "127.0.3.3"), 1))
    EXPECT_TRUE(status == 401 || status == 429) << status;
  std::vector<std::string> rotating;
  for (int i = 0; i < 8; ++i) rotating.push_back("127.0.2." + std::to_string(10 + i));
  for (int status : guess(rotating, 2)) EXPECT_TRUE(status == 401 || status == 429) << status;

  // The guessers are held back: a new address guessing this operator, and
  // the busy address guessing another.
  EXPECT_EQ(Login("0042", "one-more", {"127.0.4.4"}).status, 429);
  EXPECT_EQ(Login("0100", "one-more", {"127.0.3.3"}).status, 429);
  // The right password gets in, from another address, from a guesser's,
  // and again.
  for (const char* address : {"127.0.5.5", "127.0.2.10", "127.0.3.3", "127.0.5.5"}) {
    Reply r = Login("0042", password_, {address});
    EXPECT_EQ(r.status, 200) << address << ": " << r.body;
    if (r.status == 200) Request(http::verb::post, "/api/logout", "", CookieOf(r));
  }
  // A guess after the person's login is still one of many.
  EXPECT_EQ(Login("0042", "after", {"127.0.6.6"}).status, 429);
}

// Only the host names of the gateway: a page of another name that resolves
// to this address (DNS rebinding) gets nothing, whatever its Origin says.
TEST_F(GatewayTest, RequestsForOtherHostNamesAreRefusedFirst) {
  const std::string port = std::to_string(port_);
  const std::pair<std::string, bool> hosts[] = {
      {"127.0.0.1:" + port, true},
      {"127.0.0.1", true},
      {"localhost:" + port, true},
      {"LocalHost:" + port, true},
      {"localhost.", true},
      {"evil.example", false},
      {"evil.example:" + port, false},
      {"", false},
      {"127.0.0.2:" + port, false},
      {"127.0.0.1.evil.example", false},
      {"localhost:x", false},
      {"[::1]:" + port, false},
  };
  for (const auto& [host, allowed] : hosts) {
    // Host and Origin agree, as a rebound page's do.
    const std::string origin = "http://" + host;
    Reply session = RequestOf({"", host}, http::verb::get, "/api/session", "", "", origin);
    EXPECT_EQ(session.status, allowed ? 401 : 421) << "'" << host << "'";
    if (!allowed) {
      Reply login = RequestOf({"", host}, http::verb::post, "/api/login",
                              json{{"operator", "0042"}, {"password", password_}}.dump(), "", origin);
      EXPECT_EQ(login.status, 421) << "'" << host << "': " << login.body;
      EXPECT_TRUE(login.cookie.empty());
    }
    Reply page = RequestOf({"", host}, http::verb::get, "/static/login.html", "", "", origin);
    EXPECT_EQ(page.status, allowed ? 200 : 421) << "'" << host << "'";
    if (!allowed) {
      EXPECT_EQ(UpgradeStatus("", "mode=standalone", origin, host), 421) << "'" << host << "'";
    }
  }
}

// The file a save dialog was answered with is offered once it is written
// whole: fetched at once upon the offer, it holds what a later fetch does.
TEST_F(GatewayTest, AnExportIsOfferedOnlyOnceWrittenWhole) {
  Reply login = Login("0042", password_);
  ASSERT_EQ(login.status, 200) << login.body;
  Ws ws(CookieOf(login), "mode=embedded&item=0");
  ASSERT_EQ(ws.status, 101) << ws.error.message();
  ASSERT_TRUE(ws.FirstState().is_object());
  ws.Send(R"({"cmd":"popup","id":1,"control":"dbgPadrao","item":"Exportar para planilha..."})");
  json dialog = ws.Until([](const json& m) { return m.value("event", "") == "filedialog"; });
  ASSERT_TRUE(dialog.is_object());
  EXPECT_EQ(dialog.value("mode", ""), "save");
  ws.Send(R"({"cmd":"file","id":2,"save":true})");
  json offer = ws.Until([](const json& m) { return m.value("type", "") == "download"; });
  ASSERT_TRUE(offer.is_object());
  Reply early = Request(http::verb::get, offer.value("url", ""), "", CookieOf(login));
  EXPECT_EQ(early.status, 200);
  EXPECT_TRUE(ws.Reply(1).value("ok", false));
  Reply later = Request(http::verb::get, offer.value("url", ""), "", CookieOf(login));
  EXPECT_EQ(later.status, 200);
  EXPECT_FALSE(later.body.empty()) << "the export wrote the grid";
  EXPECT_EQ(early.body.size(), later.body.size());
  EXPECT_TRUE(early.body == later.body) << "the bytes differ";
  Request(http::verb::post, "/api/logout", "", CookieOf(login));
}

// A gateway of its own (a stand-in host, small limits) for one test.
struct OwnGateway {
  Child child;
  int port;
  OwnGateway(const std::string& dir, std::vector<std::string> more, const std::string& log, rlim_t files = 0)
      : child(
            [&] {
              std::vector<std::string> args = {BRV_WEB_PATH, "--listen",     "127.0.0.1:0",
                                               "--static",   BRV_WEB_STATIC, "--login-delay-ms",
                                               "0"};
              args.insert(args.end(), more.begin(), more.end());
              return args;
            }(),
            dir + "/" + log, files),
        port(child.Port()) {}
};

// A file reaches the host only for an open-file dialog that waits, within
// the size; it is gone once the action that read it has finished.
TEST_F(GatewayTest, UploadsOnlyForAnOpenDialogWithinTheCap) {
  OwnGateway g(dir_->Path(),
               {"--server-port", std::to_string(serverPort_), "--host", BRV_FAKE_HOST_PATH, "--max-upload", "1000"},
               "web-upload.log");
  ASSERT_GT(g.port, 0) << ReadFile(dir_->File("web-upload.log"));
  Reply login = Login("0042", password_, {"", std::nullopt, g.port});
  ASSERT_EQ(login.status, 200) << login.body;
  Ws ws(CookieOf(login), "mode=standalone", "http://127.0.0.1:" + std::to_string(g.port), g.port);
  ASSERT_EQ(ws.status, 101) << ws.error.message();
  ASSERT_TRUE(ws.FirstState().is_object());
  // The session's folder: the one the host's password file is in.
  std::string folder;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(g.child.pid) + "/task")) {
    std::istringstream in(ReadFile(task.path().string() + "/children"));
    for (pid_t p; in >> p;) {
      std::string cmdline = ReadFile("/proc/" + std::to_string(p) + "/cmdline");
      const std::string flag = std::string("--password-file") + '\0';
      const auto at = cmdline.find(flag);
      if (at != std::string::npos)
        folder = std::filesystem::path(cmdline.substr(at + flag.size()).c_str()).parent_path().string();
    }
  }
  ASSERT_FALSE(folder.empty());
  auto uploaded = [&] {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
      n += e.path().filename().string().find("data") != std::string::npos;
    return n;
  };
  auto file = [](long long id, std::size_t bytes) {
    std::string content;  // base64 of `bytes` bytes of 'A' (0x41): "QUFB" per three
    for (std::size_t i = 0; i < bytes / 3; ++i) content += "QUFB";
    return json{{"cmd", "file"}, {"id", id}, {"name", "data.csv"}, {"content", content}}.dump();
  };

  // No dialog open: refused, nothing written.
  ws.Send(file(1, 300));
  EXPECT_FALSE(ws.Reply(1).value("ok", true));
  EXPECT_EQ(uploaded(), 0u);
  // A dialog open: over the cap refused, within it given to the host.
  ws.Send(R"({"cmd":"click","id":2,"control":"btnOpen"})");
  json dialog = ws.Until([](const json& m) { return m.value("event", "") == "filedialog"; });
  ASSERT_TRUE(dialog.is_object());
  ws.Send(file(3, 1200));
  EXPECT_FALSE(ws.Reply(3).value("ok", true));
  EXPECT_EQ(uploaded(), 0u);
  ws.Send(file(4, 600));
  EXPECT_TRUE(ws.Reply(4).value("ok", false));
  json click = ws.Reply(2);
  EXPECT_EQ(click.value("read", -2LL), 600) << click.dump();
  EXPECT_EQ(uploaded(), 0u) << "removed once the dialog closed and its action finished";
  // The dialog is closed: one more is refused.
  ws.Send(file(5, 300));
  EXPECT_FALSE(ws.Reply(5).value("ok", true));
  EXPECT_EQ(uploaded(), 0u);
  RequestOf({"", std::nullopt, g.port}, http::verb::post, "/api/logout", "", CookieOf(login),
            "http://127.0.0.1:" + std::to_string(g.port));
}

// Connections that send half a request and wait, from one address.
struct HalfSent {
  asio::io_context io;
  std::vector<std::unique_ptr<beast::tcp_stream>> streams;
  HalfSent(const std::string& address, int port, int count) {
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<beast::tcp_stream>(io);
      s->socket().open(tcp::v4());
      s->socket().bind(tcp::endpoint(asio::ip::make_address(address), 0));
      beast::error_code ec;
      s->socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
      if (ec) continue;
      const std::string head = "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len";
      s->socket().write_some(asio::buffer(head), ec);
      streams.push_back(std::move(s));
    }
  }
  // How many the gateway has closed, waiting up to `waitMs` for the first.
  std::size_t Closed(int waitMs) {
    std::size_t n = 0;
    for (auto& s : streams) {
      pollfd p{s->socket().native_handle(), POLLIN, 0};
      char c;
      if (::poll(&p, 1, waitMs) == 1 && ::recv(p.fd, &c, 1, MSG_DONTWAIT) <= 0) ++n;
    }
    return n;
  }
  // True once `n` of them are closed, within `seconds`.
  bool SomeClosed(std::size_t n, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::vector<bool> closed(streams.size(), false);
    std::size_t count = 0;
    while (count < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      std::vector<pollfd> open;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < streams.size(); ++i)
        if (!closed[i]) open.push_back({streams[i]->socket().native_handle(), POLLIN, 0}), which.push_back(i);
      if (::poll(open.data(), open.size(), static_cast<int>(left)) <= 0) break;
      for (std::size_t k = 0; k < open.size(); ++k) {
        char c;
        if (open[k].revents && ::recv(open[k].fd, &c, 1, MSG_DONTWAIT) <= 0) closed[which[k]] = true, ++count;
      }
    }
    return count >= n;
  }
  // True once every one is closed, within `seconds`.
  bool AllClosed(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (auto& s : streams) {
      pollfd p{s->socket().native_handle(), POLLIN, 0};
      char c;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (::poll(&p, 1, static_cast<int>(left)) == 1 && ::recv(p.fd, &c, 1, MSG_DONTWAIT) <= 0) break;
      }
    }
    return true;
  }
};

// CPU seconds a process has used (utime and stime of /proc/PID/stat).
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 1));  // the name may hold spaces
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  if (fields.size() < 13) return -1;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Half-sent requests of one address: those over its cap are held unread a
// moment and closed, the rest once the request deadline has passed, and a
// person's login meanwhile gets its answer.
TEST_F(GatewayTest, HalfSentRequestsAreCappedAndClosed) {
  OwnGateway g(dir_->Path(),
               {"--server-port", std::to_string(serverPort_), "--host", BRV_HOST_PATH, "--connections-per-address",
                "20", "--header-timeout", "5"},
               "web-slow.log");
  ASSERT_GT(g.port, 0) << ReadFile(dir_->File("web-slow.log"));
  HalfSent slow("127.0.7.7", g.port, 60);
  ASSERT_EQ(slow.streams.size(), 60u);
  Reply login = Login("0042", password_, {"127.0.0.1", std::nullopt, g.port});
  EXPECT_EQ(login.status, 200) << login.body;
  EXPECT_TRUE(slow.SomeClosed(40, 4)) << "over the cap of one address, before the request deadline";
  EXPECT_TRUE(slow.AllClosed(20)) << "the rest after the request deadline";
}

// Out of descriptors, the gateway waits for some to be freed instead of
// accepting again at once, and serves again once they are.
TEST_F(GatewayTest, OutOfDescriptorsTheGatewayDoesNotSpin) {
  OwnGateway g(dir_->Path(),
               {"--server-port", std::to_string(serverPort_), "--host", BRV_HOST_PATH, "--header-timeout", "1"},
               "web-fds.log", 40);
  ASSERT_GT(g.port, 0) << ReadFile(dir_->File("web-fds.log"));
  const double cpuBefore = CpuSeconds(g.child.pid);
  ASSERT_GE(cpuBefore, 0);
  const auto start = Clock::now();
  HalfSent slow("127.0.8.8", g.port, 80);
  ASSERT_GE(slow.streams.size(), 60u);
  ASSERT_TRUE(slow.AllClosed(30));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds(g.child.pid) - cpuBefore;
  EXPECT_LT(cpu, 0.5 * wall) << cpu << " s of CPU in " << wall << " s";
  Reply login = Login("0042", password_, {"127.0.0.1", std::nullopt, g.port});
  EXPECT_EQ(login.status, 200) << login.body;
}

// With few descriptors, half-sent requests from many addresses hold them
// all: a new connection takes the place of the one that has waited longest,
// so a person's login is answered long before the request deadline.
TEST_F(GatewayTest, AtItsDescriptorLimitTheGatewayLetsNewConnectionsIn) {
  OwnGateway g(dir_->Path(),
               {"--server-port", std::to_string(serverPort_), "--host", BRV_HOST_PATH, "--header-timeout", "600"},
               "web-few.log", 96);
  ASSERT_GT(g.port, 0) << ReadFile(dir_->File("web-few.log"));
  std::vector<std::unique_ptr<HalfSent>> slow;
  for (int a = 0; a < 4; ++a)
    slow.push_back(std::make_unique<HalfSent>("127.0.6." + std::to_string(10 + a), g.port, 40));
  for (int round = 0; round < 3; ++round) {
    Reply login = Login("0042", password_, {"127.0.0.1", std::nullopt, g.port});
    EXPECT_EQ(login.status, 200) << "round " << round << ": " << login.body;
  }
  std::size_t closed = 0;
  for (auto& s : slow) closed += s->Closed(0);
  EXPECT_GT(closed, 0u) << "the half-sent requests that gave way";
}

// Guesses sent all at once: the back-off counts a failure only once the
// server has answered it, so the gateway also caps the guesses still with the
// server; a password the server accepted before has a lane of its own.
TEST_F(GatewayTest, ABurstOfGuessesReachesTheServerAFewAtATime) {
  OwnGateway g(dir_->Path(), {"--server-port", std::to_string(serverPort_), "--host", BRV_HOST_PATH},
               "web-burst.log");
  ASSERT_GT(g.port, 0) << ReadFile(dir_->File("web-burst.log"));
  Reply first = Login("0042", password_, {"127.0.1.1", std::nullopt, g.port});
  ASSERT_EQ(first.status, 200) << first.body;
  constexpr int kGuesses = 40;
  std::vector<int> statuses(kGuesses);
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuesses; ++i)
    threads.emplace_back([&, i] {
      // Half from one address, half from addresses of their own.
      const std::string from = i % 2 ? "127.0.7.7" : "127.0.8." + std::to_string(10 + i);
      statuses[static_cast<std::size_t>(i)] =
          Login("0042", "burst" + std::to_string(i), {from, std::nullopt, g.port}).status;
      ++answered;
    });
  Reply right = Login("0042", password_, {"127.0.9.9", std::nullopt, g.port});
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.status, 200) << right.body;
  int withTheServer = 0;
  for (int status : statuses) {
    EXPECT_TRUE(status == 401 || status == 429) << status;
    withTheServer += status == 401;
  }
  // At most the cap at a time, until the back-off has its five failures.
  EXPECT_LE(withTheServer, 8) << "of " << kGuesses << " guesses sent at once";
}

// Last: its failures close the door of this address for the rest of the run.
TEST_F(GatewayTest, FailedLoginsLookAlikeAndFiveCloseTheDoor) {
  for (const char* op : {"0007", "9999"}) {
    const auto t = Clock::now();
    Reply r = Login(op, "wrong");
    EXPECT_EQ(r.status, 401) << op;
    EXPECT_EQ(r.Json().value("error", ""), "Operador ou senha inválidos.") << op;
    EXPECT_GE(Clock::now() - t, std::chrono::milliseconds(300)) << "answered before the delay";
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("0007", "wrong").status, 401);
  // Five failures from this address: its next guess is refused by the
  // gateway itself, without asking the server.
  Reply held = Login("0100", "wrong");
  EXPECT_EQ(held.status, 429) << held.body;
}

}  // namespace
