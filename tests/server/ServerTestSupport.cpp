/*
 * Gives server tests a private database, an in-process client and a child server process reached
 * over loopback TCP. A test creates a TestDatabase and seeds it, then either hands its factory()
 * to a Harness, whose clients call the session directly, or passes its URL to a ServerProcess and
 * talks to it through a LineClient. Both routes speak line-sized JSON-RPC and yield the same kind
 * of JSON, so the packet helpers for rendering, cells and change sets serve either. Clients made
 * by a Harness use its pools, log and worker threads, so they must not outlive it. Helpers that
 * return a value record a non-fatal test failure and return null or an empty object.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "server/PasswordHash.h"
#include "server/PostgresDatabase.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

extern char** environ;

namespace servertest {

namespace fs = std::filesystem;

std::string backendName(Backend b) { return b == Backend::Sqlite ? "SQLite" : "PostgreSQL"; }

// An empty variable counts the same as an unset one.
bool backendAvailable(Backend b) {
  if (b == Backend::Sqlite) return true;
  const char* url = std::getenv("BRV_TEST_PG_URL");
  return url && *url;
}

server::DemoSpec smallSpec() {
  server::DemoSpec s;
  s.branches = 6;
  s.expenses = 3;
  s.products = 30;
  return s;
}

namespace {

// The process id separates test programs running side by side, the counter separates calls within
// one program, and the random part guards against leftovers of an earlier process with the same
// id. The result holds only digits and underscores, so it can go unquoted into paths, SQL and
// URLs.
std::string uniqueName() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

}  // namespace

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? tmp : "/tmp";
  dir_ = (base / ("brv-server-test-" + uniqueName())).string();
  fs::create_directories(dir_);
  if (backend == Backend::Sqlite) {
    // The URL for servers and pools and the direct connection below must name the same file,
    // otherwise sql() would check a different database from the one under test.
    url_ = "sqlite:" + dir_ + "/brv.sqlite";
    direct_ = std::make_unique<server::SqliteDatabase>(dir_ + "/brv.sqlite");
    return;
  }
  baseUrl_ = std::getenv("BRV_TEST_PG_URL");
  // The letter prefix matters: an unquoted SQL identifier cannot start with a digit. A name looks
  // like t_4711_0_52340.
  schema_ = "t_" + uniqueName();
  {
    // The schema is created over the base URL, because the test's own URL already points its
    // search path at it. The block ends this connection before the test's own is opened.
    server::PostgresDatabase admin(baseUrl_);
    admin.executeScript("CREATE SCHEMA " + schema_);
  }
  // The sessions of this test carry its schema's name, so that a test that
  // ends sessions ends its own only.
  url_ = baseUrl_ + (baseUrl_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_ +
         "&application_name=" + schema_;
  direct_ = std::make_unique<server::PostgresDatabase>(url_);
}

TestDatabase::~TestDatabase() {
  // The direct connection goes first, so that it neither holds locks against the DROP below nor
  // keeps the SQLite file open while its folder is removed.
  direct_.reset();
  if (backend_ == Backend::Postgres) {
    // An exception leaving a destructor would terminate the whole test program, so a failed drop
    // leaves the schema behind instead.
    try {
      server::PostgresDatabase admin(baseUrl_);
      admin.executeScript("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    } catch (const std::exception&) {
    }
  }
  // The error_code overload reports failure without throwing, for the same reason.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

server::ConnectionFactory TestDatabase::factory() const { return server::DatabaseUrl::parse(url_).factory(); }

// Migration comes first because the demo data needs the tables it creates.
void TestDatabase::seed(const server::DemoSpec& spec) {
  server::schema::migrate(*direct_);
  server::DemoData::fill(*direct_, spec, server::password::hash(kPassword));
}

server::ResultSet TestDatabase::sql(const std::string& statement, const server::SqlParams& params) {
  return direct_->query(statement, params);
}

// ---------------------------------------------------------------------------

json Client::line(const std::string& text) {
  bool close = false;
  std::string reply = session_.handle(text, close);
  // Once a reply has asked for the connection to close, the flag stays set whatever later replies
  // say.
  closeRequested_ = closeRequested_ || close;
  // An empty string is not valid JSON and parse would throw on it, so "no reply" is turned into
  // null here.
  if (reply.empty()) return nullptr;
  return json::parse(reply);
}

json Client::request(const std::string& method, const json& params) {
  json r = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
  return line(r.dump());
}

json Client::value(const std::string& method, const json& params) {
  json r = request(method, params);
  EXPECT_TRUE(r.contains("result")) << method << " " << params.dump() << " -> " << r.dump();
  if (!r.contains("result")) return nullptr;
  return r["result"]["value"];
}

json Client::error(const std::string& method, const json& params) {
  json r = request(method, params);
  EXPECT_TRUE(r.contains("error")) << method << " " << params.dump() << " -> " << r.dump();
  if (!r.contains("error")) return json::object();
  return r["error"];
}

// Returns the whole response rather than its result, so that a test can also examine a refused
// login.
json Client::login(const std::string& password, const std::string& op) {
  return request("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", op}, {"password", password}});
}

Client::Pending Client::send(const std::string& text) {
  Pending p;
  // The callback keeps its own reference to the promise, so a late reply still has somewhere to go
  // after the Pending has been destroyed.
  p.promise = std::make_shared<std::promise<std::pair<std::string, bool>>>();
  // A shared future can be read repeatedly, which lets get() and ready() be called in any order
  // and as often as needed.
  p.future = p.promise->get_future().share();
  auto promise = p.promise;
  session_.handleAsync(text, [promise](std::string reply, bool close) {
    promise->set_value({std::move(reply), close});
  });
  p.answeredAtOnce = p.ready();
  return p;
}

Client::Pending Client::sendRequest(const std::string& method, const json& params) {
  json r = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
  return send(r.dump());
}

std::string Client::loginParams(const std::string& password, const std::string& op) {
  return json({{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", op}, {"password", password}}).dump();
}

json Client::Pending::get(std::chrono::seconds timeout) const {
  // A timeout and an empty reply both return null; only the timeout records a failure.
  if (future.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "no reply in " << timeout.count() << " s";
    return nullptr;
  }
  const std::string& reply = future.get().first;
  if (reply.empty()) return nullptr;
  return json::parse(reply);
}

namespace {

HarnessOptions withConnections(std::size_t connections) {
  HarnessOptions o;
  o.connections = connections;
  return o;
}

}  // namespace

Harness::Harness(server::ConnectionFactory factory, std::size_t connections)
    : Harness(std::move(factory), withConnections(connections)) {}

// Members are initialised in the order the class declares them, and options_ comes first because
// the pools, authenticator and log read their settings from it. The parameter has been moved from
// by then, so use options_ and not options.
Harness::Harness(server::ConnectionFactory factory, HarnessOptions options)
    : options_(std::move(options)),
      pool_(factory, options_.connections),
      writePool_(factory, 2),
      authPool_(factory, options_.authConnections),
      auth_(authPool_, options_.auth),
      log_(options_.log, options_.quietLog) {
  // A limit of 0 leaves the pointer null, and context() passes that null on.
  if (options_.memoryLimit) memory_ = std::make_unique<server::MemoryBudget>(options_.memoryLimit);
  if (options_.workers) {
    // Each worker pool has as many threads as its connection pool has connections:
    // options_.connections for readers, 2 for writers. Change the numbers in pairs.
    readers_ = std::make_unique<server::WorkerPool>(options_.connections);
    writers_ = std::make_unique<server::WorkerPool>(2);
  }
}

Harness::~Harness() {
  // Stopping comes before any member is destroyed. log_ is declared last and therefore destroyed
  // first, ahead of the worker pools whose jobs may still use it.
  auth_.stop();
  if (readers_) readers_->stop();
  if (writers_) writers_->stop();
}

server::ServerContext Harness::context() {
  server::ServerContext c{pool_, auth_, log_, memory_.get()};
  // These are pointers into the harness, not copies. Without workers, readers and writers are
  // null.
  c.writePool = &writePool_;
  c.readers = readers_.get();
  c.writers = writers_.get();
  c.writeWait = options_.writeWait;
  c.trustedGateways = &options_.trustedGateways;
  return c;
}

std::string LogFile::text() const {
  std::string out;
  if (!file_) return out;
  // Standard C requires a flush or a reposition between writing and reading the same stream. The
  // final seek puts the shared position back at the end, so that later log output is appended;
  // read the log while nothing is writing to it.
  std::fflush(file_);
  std::rewind(file_);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
  std::fseek(file_, 0, SEEK_END);
  return out;
}

std::vector<std::string> LogFile::linesWith(const std::string& part) const {
  std::vector<std::string> out;
  const std::string all = text();
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    // A last line without a newline still counts; start then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (line.find(part) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::unique_ptr<Client> Harness::client(bool loggedIn, const std::string& peer) {
  auto c = std::make_unique<Client>(context(), peer);
  if (loggedIn) {
    json r = c->login();
    EXPECT_TRUE(r.contains("result")) << r.dump();
  }
  return c;
}

// ---------------------------------------------------------------------------

std::vector<json> rows(const json& p) {
  // A null or an error value gives no rows instead of throwing.
  if (!p.is_object() || !p.contains("packet")) return {};
  return p["packet"]["rows"].get<std::vector<json>>();
}

namespace {

int fieldIndex(const json& p, const std::string& name) {
  const auto& fields = p["packet"]["fields"];
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]["name"] == name) return static_cast<int>(i);
  return -1;
}

std::string text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) {
    std::ostringstream os;
    os << v.get<double>();
    return os.str();
  }
  return v.dump();
}

}  // namespace

std::string render(const json& p, const std::vector<std::string>& fields, char sep) {
  std::string out;
  for (const auto& r : rows(p)) {
    if (!out.empty()) out += sep;
    std::string line;
    for (const auto& f : fields) {
      int i = fieldIndex(p, f);
      if (!line.empty()) line += ' ';
      // An unknown field shows as "?", so a comparison fails visibly instead of the field
      // vanishing.
      line += i < 0 ? "?" : text(r[i]);
    }
    out += line;
  }
  return out;
}

// Null stands for an unknown field, a row out of range and a cell that is itself null alike.
json cell(const json& p, std::size_t row, const std::string& field) {
  int i = fieldIndex(p, field);
  auto r = rows(p);
  if (i < 0 || row >= r.size()) return nullptr;
  return r[row][i];
}

// Copies the loaded row twice and changes only the named fields in the second copy, so the change
// set carries the full old row next to the full new one. Each name in `set` must be a field of the
// packet, and a row out of range throws.
json updateDelta(const json& p, std::size_t row, const std::vector<std::pair<std::string, double>>& set) {
  json old = rows(p).at(row);
  json now = old;
  for (const auto& [field, v] : set) now[fieldIndex(p, field)] = v;
  return {{"packet",
           {{"fields", p["packet"]["fields"]},
            {"delta", true},
            {"rows", json::array({{{"op", "update"}, {"old", old}, {"new", now}}})}}}};
}

json deleteDelta(const json& p, std::size_t row) {
  return {{"packet",
           {{"fields", p["packet"]["fields"]},
            {"delta", true},
            {"rows", json::array({{{"op", "delete"}, {"old", rows(p).at(row)}}})}}}};
}

std::string totalsDrift(TestDatabase& db, const std::set<std::string>& items) {
  std::string out;
  std::size_t seen = 0;
  for (const auto& r : db.sql(server::product_rows_sql::totalsAgainstRows()).rows) {
    const std::string item = r[0].toString() + "/" + r[1].toString() + "/" + r[2].toString() + "/" + r[3].toString();
    if (!items.empty() && !items.count(item)) continue;
    ++seen;
    // Columns 0 to 3 are the item's key, 4 to 15 the stored months and 16 to 27 the sums of the
    // rows. January compares r[4] with r[16], December r[15] with r[27].
    for (int m = 0; m < 12; ++m)
      if (r[4 + m].toFloat() != r[16 + m].toFloat())
        out += item + " " + server::schema::kMonths[m] + " stored " + r[4 + m].toString() + " rows " +
               r[16 + m].toString() + "\n";
  }
  // Without this count, a requested item absent from the query's result would pass as having no
  // drift.
  if (!items.empty() && seen != items.size()) out += "missing items\n";
  return out;
}

json prodDespArgs(const std::string& year, const std::string& version, const std::string& branch,
                  const std::string& expense, const std::string& operation) {
  return json::array({{{"ref", year}},
                      {{"ref", version}},
                      {{"ref", branch}},
                      {{"ref", ""}},
                      {{"ref", ""}},
                      {{"ref", expense}},
                      {{"ref", operation}}});
}

// ---------------------------------------------------------------------------

std::string serverBinary() { return BRV_SERVER_BINARY; }

ServerProcess::ServerProcess(const std::string& dir, std::vector<std::string> args, const std::string& binary) {
  // A log file per process keeps port() from finding the listening line of another server started
  // in the same folder.
  static std::atomic<int> n{0};
  logPath_ = dir + "/server-" + std::to_string(n++) + ".log";
  args.insert(args.begin(), binary.empty() ? serverBinary() : binary);
  // argv points into the strings of args, so args must not change between here and the spawn. The
  // null at the end is required by posix_spawn, which takes argv[0] as a path and does not search
  // PATH.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. Marking the process as ended matters because
  // kill() with pid -1 would signal every process this user may signal.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    pid_ = -1;
    ended_ = true;
  }
}

ServerProcess::~ServerProcess() {
  if (!ended_) {
    ::kill(pid_, SIGTERM);
    // Polls for about 5 seconds (100 times 50 ms) for an orderly end before forcing one; the last
    // waitpid reaps the child so that no zombie remains.
    for (int i = 0; i < 100 && !ended_; ++i) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) ended_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

std::string ServerProcess::log() const {
  std::ifstream in(logPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Rereads the whole log every 20 ms until the listening line appears, then remembers the port; 0
// means not known yet. It also returns 0 when the time runs out.
int ServerProcess::port(double timeoutSeconds) {
  if (port_) return port_;
  static const std::regex re("listening on 127\\.0\\.0\\.1:([0-9]+)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, re)) return port_ = std::stoi(m[1]);
    int st = 0;
    if (!ended_ && ::waitpid(pid_, &st, WNOHANG) == pid_) {
      ended_ = true;
      // This waitpid reaps the child, so the status must be kept for wait(), which can no longer
      // ask for it. An end by SIGKILL (9) is stored as 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (ended_) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

void ServerProcess::kill(int signal) {
  // After the child is reaped, its pid may belong to another process, so no signal is sent.
  if (!ended_) ::kill(pid_, signal);
}

// Blocks without a time limit on the first call; later calls return the stored status.
int ServerProcess::wait() {
  if (!ended_) {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    ended_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  return status_;
}

// ---------------------------------------------------------------------------

LineClient::LineClient(int port, double timeoutSeconds, const char* source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The source port stays 0, so the kernel picks a free one. Binding before connecting is what
  // makes the server see `source` as the peer address.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "cannot connect from " << source << " to port " << port << ": " << std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  timeval tv{};
  // Splits the seconds into whole and fractional parts: 2.5 becomes 2 s and 500000 µs. A timeout
  // of 0 would mean waiting forever.
  tv.tv_sec = static_cast<long>(timeoutSeconds);
  tv.tv_usec = static_cast<long>((timeoutSeconds - static_cast<double>(tv.tv_sec)) * 1e6);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Turns off Nagle's algorithm, so that small request lines are not held back waiting for
  // acknowledgements.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::size_t LineClient::sendWithoutWaiting(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_DONTWAIT makes a full socket buffer end the loop instead of blocking, and MSG_NOSIGNAL
    // keeps a closed peer from killing the test program with SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void LineClient::reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close() discard unsent data and send RST
  // instead of the usual FIN.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_);
  fd_ = -1;
}

json errorOf(const std::optional<std::string>& line) {
  if (!line) return nullptr;
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // ends up as null.
  json j = json::parse(*line, nullptr, false);
  return j.is_object() && j.contains("error") ? j["error"] : json(nullptr);
}

void ServerProcessTest::SetUp() {
  db = std::make_unique<TestDatabase>(Backend::Sqlite);
  db->seed();
}

std::unique_ptr<ServerProcess> ServerProcessTest::start(std::vector<std::string> extra) {
  // Port 0 lets the system choose a free port, so tests can run side by side; port() below reads
  // the choice from the log and thereby also waits until the server listens.
  std::vector<std::string> args = {"--db", db->url(), "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto p = std::make_unique<ServerProcess>(db->dir(), args);
  EXPECT_GT(p->port(), 0) << p->log();
  return p;
}

// The client must already be logged in. The check relies on the seeded data having 2 as the
// highest version for 2025.
void ServerProcessTest::expectServes(LineClient& c) {
  json v = c.value("GetMaiorVersao", {"2025"});
  EXPECT_EQ(render(v[2], {"CDVERSAOORCA"}), "2");
}

LineClient::~LineClient() { close(); }

void LineClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor makes a second close, or the destructor after reset(), do nothing.
  fd_ = -1;
}

bool LineClient::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, so the loop continues from where it stopped. A
    // send timeout also returns false.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One recv can bring several lines or part of one. After "a\nb" the call returns "a" and keeps "b"
// in buffer_; an unfinished line likewise survives a timeout and is completed by a later call.
std::optional<std::string> LineClient::readLine() {
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

// Takes the next line as the reply without comparing ids, so replies to earlier raw send() calls
// must be read first.
json LineClient::call(const std::string& method, const json& params) {
  json r = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
  last_ = nullptr;
  if (!send(r.dump() + "\n")) return nullptr;
  auto line = readLine();
  if (!line) return nullptr;
  last_ = json::parse(*line, nullptr, false);
  return last_;
}

json LineClient::value(const std::string& method, const json& params) {
  json r = call(method, params);
  EXPECT_TRUE(r.is_object() && r.contains("result")) << method << " -> " << r.dump();
  if (!r.is_object() || !r.contains("result")) return nullptr;
  return r["result"]["value"];
}

bool LineClient::login(const std::string& password) {
  json r = call("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", kOperator}, {"password", password}});
  return r.is_object() && r.contains("result");
}

// Reads and throws away whatever the server still sends until the stream ends, so those bytes are
// lost to readLine(). A receive timeout returns false, since the connection is then still open.
bool LineClient::closedByPeer() {
  char c;
  for (;;) {
    ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET || errno == EPIPE;
  }
}

}  // namespace servertest
