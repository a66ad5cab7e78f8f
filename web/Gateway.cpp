#include "web/Gateway.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/net/JsonRpcClient.h"
#include "web/BrowserState.h"
#include "web/CommandFilter.h"
#include "web/ConnectionLimits.h"
#include "web/HostChild.h"
#include "server/LoginThrottle.h"
#include "web/PageText.h"
#include "web/VerifiedPasswords.h"

namespace web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServerName = "brv10000.rdmCalcOrcaOper";
constexpr const char* kCookie = "brv_session";
constexpr std::size_t kMaxHttpBody = 16 * 1024;
constexpr std::size_t kMaxHostLine = 512u << 20;
// The rows of every dataset the browser has not asked a window of: the
// first screenful of a grid and some.
constexpr long long kFirstRows = 80;
// The windows a session keeps (a page asks one per grid).
constexpr std::size_t kMaxSessionWindows = 16;
// The person's actions a session holds back for the host at most; a page
// that sends more than anyone could type ahead ends its session.
constexpr std::size_t kMaxQueuedActions = 2000;

std::string RandomToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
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

std::optional<std::string> CookieValue(const beast::string_view header, const std::string& name) {
  std::string h(header);
  std::size_t pos = 0;
  while (pos < h.size()) {
    std::size_t end = h.find(';', pos);
    if (end == std::string::npos) end = h.size();
    std::string part = h.substr(pos, end - pos);
    const auto first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

std::string QueryValue(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return "";
  std::istringstream in(target.substr(q + 1));
  for (std::string part; std::getline(in, part, '&');)
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  return "";
}

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

bool SafeName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : std::filesystem::path(name).filename().string())
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  if (out.empty() || out[0] == '.') out = "file" + out;
  return out.substr(0, 80);
}

std::string ContentType(const std::string& name) {
  auto ends = [&](const char* e) { return name.size() >= std::strlen(e) && name.ends_with(e); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<std::string> Base64Decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : in) {
    if (c == '=') break;
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

// A budget item the embedded screen may open.
struct Item {
  std::string branch, name, year, version, expense;
};

// A variant packet {"packet":{"fields":[{name}...],"rows":[[...]]}} as rows of name -> cell.
std::vector<std::map<std::string, json>> PacketRows(const json& variant) {
  std::vector<std::map<std::string, json>> out;
  if (!variant.is_object() || !variant.contains("packet")) return out;
  const json& p = variant["packet"];
  std::vector<std::string> names;
  for (const json& f : p.value("fields", json::array())) names.push_back(f.value("name", ""));
  for (const json& r : p.value("rows", json::array())) {
    std::map<std::string, json> row;
    for (std::size_t i = 0; i < names.size() && i < r.size(); ++i) row[names[i]] = r[i];
    out.push_back(std::move(row));
  }
  return out;
}

// The payload of an accepted envelope [0, message, payload]; throws otherwise.
json Payload(const json& result) {
  const json& v = result.at("value");
  if (!v.is_array() || v.size() != 3 || v[0] != 0)
    throw std::runtime_error(v.is_array() && v.size() > 1 && v[1].is_string() ? v[1].get<std::string>()
                                                                                : "refused");
  return v[2];
}

std::string CellText(const json& cell) {
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_number_integer()) return std::to_string(cell.get<long long>());
  if (cell.is_number()) return std::to_string(static_cast<long long>(cell.get<double>()));
  return "";
}

class WsSink {
 public:
  virtual ~WsSink() = default;
  virtual void Send(std::string text) = 0;
  virtual void Close(websocket::close_code code) = 0;
};

struct Session {
  std::string token, operatorCode, password, folder;
  std::unique_ptr<platform::net::JsonRpcClient> client;  // the login's, until the host starts
  std::vector<Item> items;
  std::string version = "1";  // the latest version of the year, for the standalone screen
  Clock::time_point lastActive = Clock::now();
  bool starting = false, ended = false;
  std::shared_ptr<WsSink> ws;
  std::unique_ptr<HostChild> host;
  std::unique_ptr<asio::posix::stream_descriptor> hostIn, hostOut;
  std::string hostOutBuffer;
  std::vector<char> hostRead = std::vector<char>(256 * 1024);  // one read of the host's output
  std::deque<std::string> hostWrites;
  bool hostWriting = false;
  long long nextId = 1;
  struct Pending {
    std::optional<long long> browserId;
    bool state = false;
    std::string download;  // the path a save dialog was answered with
  };
  std::map<long long, Pending> pending;
  // The person's actions go to the host one at a time, in the order they
  // came: the next once the host has answered the one before or waits in
  // a modal form it opened. So none reaches a message dialog it was not
  // meant for (the driver would refuse it), and a key sent without a
  // control goes to the control that has the focus by then, as a key
  // typed ahead does in a window. A dialog's answer goes ahead of them.
  struct Queued {
    nlohmann::json command;
    Pending pending;
    bool toFocus = false;  // a key for the control that has the focus
  };
  std::deque<Queued> queued;
  std::vector<long long> running;              // actions sent, not answered yet
  std::set<long long> parked;                  // of those, the ones behind a modal form they opened
  std::vector<std::optional<long long>> modals;  // each modal form shown: the action it parked
  bool dialogOpen = false;                     // the host waits for a dialog's answer
  std::optional<long long> answering;          // the answer sent to it
  // What the browser was sent, the host's stamp of it and the row windows
  // the page asked for (dataset -> from, to).
  BrowserState view;
  long long hostStamp = 0;
  std::map<std::string, std::pair<long long, long long>> windows;
  bool stateInFlight = false, stateWanted = false;
  bool fileDialog = false;  // a file dialog waits for its answer
  std::string fileMode;     // its mode: "save" or "open"
  std::string fileSuggested;
  bool fileGiven = false;   // the browser's file for it is on its way
  std::map<std::string, std::pair<std::string, std::string>> downloads;  // token -> (path, name)
  // A save dialog answered: the file is offered once the action that asked
  // for it has finished writing it (path, name).
  std::vector<std::pair<std::string, std::string>> savesPending;
  // The files given to open dialogs: removed once the action that read
  // them has finished (path, size).
  std::vector<std::pair<std::string, std::size_t>> uploads;
  std::size_t uploadBytes = 0;
  int fileCount = 0;
};

}  // namespace

struct Gateway::Impl {
  WebOptions options;
  asio::io_context io{1};
  asio::thread_pool pool{4};
  // Logins with a password the server accepted before: a lane of their own,
  // so that they never wait behind guesses still with the server.
  asio::thread_pool knownLogins{2};
  // Long browser messages are parsed here, apart from the logins' threads.
  asio::thread_pool parsing{1};
  // Logins with an unknown password still with the server, by client
  // address and by operator (io thread only). A burst of guesses would
  // otherwise pass the back-off, which counts a failure only once the server
  // has answered, and take every thread of the pool.
  std::map<std::string, int> guessesByAddress, guessesByOperator;
  static constexpr int kGuessesPerAddress = 2;
  static constexpr int kGuessesPerOperator = 3;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor{io};
  asio::steady_timer sweep{io};
  // The back-off of failed logins (per client address and per operator, as
  // the server keeps it); a password the server accepted before passes it.
  server::LoginThrottle throttle;
  VerifiedPasswords verified;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::string runtimeFolder;
  std::set<std::string> publicNames;  // what a request's Host may name
  std::shared_ptr<ConnectionTable> connections;
  asio::steady_timer acceptPause{io};
  // The descriptors this process may hold, and those kept for what is not a
  // client connection: standard streams, the acceptor and the event loop,
  // logins with the server, files served.
  std::size_t descriptorLimit = RaiseDescriptorLimit();
  static constexpr std::size_t kReservedDescriptors = 32;
  // A session holds the pipes of its host and, until the host starts, its
  // login's connection.
  static constexpr std::size_t kDescriptorsPerSession = 3;
  // Connections over their address's cap, held unread before they close.
  std::size_t heldOff = 0;
  static constexpr std::size_t kMaxHeldOff = 256;
  static constexpr std::chrono::seconds kHoldOff{1};

  explicit Impl(WebOptions o)
      : options(std::move(o)),
        connections(std::make_shared<ConnectionTable>(options.maxConnections, options.connectionsPerAddress)) {
    for (const std::string& name : options.PublicNames()) publicNames.insert(name);
  }

  // Descriptors still free for client connections.
  std::size_t ConnectionRoom() const {
    const std::size_t used = kReservedDescriptors + kDescriptorsPerSession * sessions.size() + connections->Total();
    return used < descriptorLimit ? descriptorLimit - used : 0;
  }

  // A request for a host name of ours only: a page of another name that
  // resolves to this address (DNS rebinding) is refused.
  bool HostAllowed(const http::request<http::string_body>& req) const {
    if (req.count(http::field::host) != 1) return false;
    const std::string name = HostNameOf(std::string(req[http::field::host]));
    return !name.empty() && publicNames.count(name) > 0;
  }

  // --- sessions -----------------------------------------------------------

  std::shared_ptr<Session> Find(const http::request<http::string_body>& req) {
    auto cookie = CookieValue(req[http::field::cookie], kCookie);
    if (!cookie) return nullptr;
    auto it = sessions.find(*cookie);
    if (it == sessions.end() || it->second->ended) return nullptr;
    return it->second;
  }

  std::size_t SessionsOf(const std::string& op) const {
    std::size_t n = 0;
    for (const auto& [t, s] : sessions) n += s->operatorCode == op && !s->ended;
    return n;
  }

  void End(const std::shared_ptr<Session>& s, const std::string& reason) {
    if (s->ended) return;
    s->ended = true;
    Wipe(s->password);
    if (s->client) {
      auto client = std::shared_ptr<platform::net::JsonRpcClient>(std::move(s->client));
      asio::post(pool, [client] { client->Close(); });
    }
    if (s->ws) {
      s->ws->Send(json{{"type", "ended"}, {"reason", reason}}.dump());
      s->ws->Close(websocket::close_code::normal);
      s->ws.reset();
    }
    if (s->hostIn) s->hostIn->close();
    if (s->hostOut) s->hostOut->close();
    if (s->host) s->host->Stop(500);
    s->host.reset();
    std::error_code ec;
    if (!s->folder.empty()) std::filesystem::remove_all(s->folder, ec);
    sessions.erase(s->token);
  }

  void Sweep() {
    sweep.expires_after(std::chrono::seconds(1));
    sweep.async_wait([this](beast::error_code ec) {
      if (ec) return;
      const auto now = Clock::now();
      std::vector<std::shared_ptr<Session>> idle;
      for (auto& [t, s] : sessions)
        if (now - s->lastActive > options.idleTimeout) idle.push_back(s);
      for (auto& s : idle) End(s, "sem uso por muito tempo");
      Sweep();
    });
  }

  // --- the host -------------------------------------------------------------

  std::string HostProgram() const {
    if (!options.hostPath.empty()) return options.hostPath;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (auto candidate : {self.parent_path() / "brv-host", self.parent_path().parent_path() / "host" / "brv-host"})
      if (!ec && std::filesystem::exists(candidate)) return candidate.string();
    return "/usr/bin/brv-host";
  }

  void StartHost(const std::shared_ptr<Session>& s, std::vector<std::string> entry) {
    HostLaunch launch;
    launch.program = HostProgram();
    launch.args = {"--ui", "driver", "--server-host", options.serverHost, "--server-port",
                   std::to_string(options.serverPort), "--operator", s->operatorCode};
    if (options.serverTls) launch.args.push_back("--tls");
    if (!options.serverTlsCa.empty()) launch.args.insert(launch.args.end(), {"--tls-ca", options.serverTlsCa});
    if (!options.packagePath.empty()) launch.args.insert(launch.args.end(), {"--package", options.packagePath});
    launch.args.push_back("--");
    launch.args.insert(launch.args.end(), entry.begin(), entry.end());
    launch.password = s->password;
    launch.folder = s->folder;
    try {
      s->host = std::make_unique<HostChild>(launch);
    } catch (const std::exception& e) {
      Wipe(launch.password);
      std::cerr << "brv-web: the screen could not start: " << e.what() << "\n";
      End(s, "a tela não pôde ser aberta");
      return;
    }
    Wipe(launch.password);
    Wipe(s->password);
    s->hostIn = std::make_unique<asio::posix::stream_descriptor>(io, s->host->TakeInput());
    s->hostOut = std::make_unique<asio::posix::stream_descriptor>(io, s->host->TakeOutput());
    ReadHost(s);
  }

  void ReadHost(const std::shared_ptr<Session>& s) {
    s->hostOut->async_read_some(asio::buffer(s->hostRead), [this, s](beast::error_code ec, std::size_t n) {
      if (s->ended) return;
      if (ec) {
        End(s, "a tela foi fechada");
        return;
      }
      // A snapshot of many rows comes in many reads: only the new bytes are
      // searched for the end of the line.
      std::size_t start = 0, from = s->hostOutBuffer.size();
      s->hostOutBuffer.append(s->hostRead.data(), n);
      for (std::size_t nl; (nl = s->hostOutBuffer.find('\n', from)) != std::string::npos; start = from = nl + 1) {
        HostLine(s, std::string_view(s->hostOutBuffer).substr(start, nl - start));
        if (s->ended) return;
      }
      s->hostOutBuffer.erase(0, start);
      if (s->hostOutBuffer.size() > kMaxHostLine) {
        End(s, "a tela enviou dados demais");
        return;
      }
      ReadHost(s);
    });
  }

  long long SendHost(const std::shared_ptr<Session>& s, json command, Session::Pending pending) {
    const long long id = s->nextId++;
    command["id"] = id;
    s->pending[id] = std::move(pending);
    s->hostWrites.push_back(command.dump() + "\n");
    WriteHost(s);
    return id;
  }

  void WriteHost(const std::shared_ptr<Session>& s) {
    if (s->hostWriting || s->hostWrites.empty() || !s->hostIn) return;
    s->hostWriting = true;
    asio::async_write(*s->hostIn, asio::buffer(s->hostWrites.front()), [this, s](beast::error_code ec, std::size_t) {
      s->hostWriting = false;
      if (s->ended) return;
      if (ec) {
        End(s, "a tela foi fechada");
        return;
      }
      s->hostWrites.pop_front();
      WriteHost(s);
    });
  }

  void WantState(const std::shared_ptr<Session>& s) {
    if (s->stateInFlight) {
      s->stateWanted = true;
      return;
    }
    s->stateInFlight = true;
    Session::Pending p;
    p.state = true;
    // Only what changed since the browser's copy, only the rows it shows.
    json rows = {{"*", {0, kFirstRows}}};
    for (const auto& [name, w] : s->windows) rows[name] = {w.first, w.second};
    SendHost(s, json{{"cmd", "state"}, {"since", s->hostStamp}, {"rows", std::move(rows)}}, p);
  }

  void ToBrowser(const std::shared_ptr<Session>& s, const json& message) {
    if (s->ws) s->ws->Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // A reply to the browser that says only that its command did not run:
  // the reasons are the host's and the gateway's own, not the page's.
  void RefuseToBrowser(const std::shared_ptr<Session>& s, std::optional<long long> id) {
    json reply = {{"type", "reply"}, {"ok", false}};
    if (id) reply["id"] = *id;
    ToBrowser(s, reply);
  }

  static bool AnswersDialog(const json& command) {
    const std::string cmd = command.value("cmd", "");
    return cmd == "answer" || cmd == "pick" || cmd == "cancel" || cmd == "file";
  }

  // An action of the host's runs and no modal form it opened waits for the person.
  static bool HostBusy(const Session& s) {
    for (long long id : s.running)
      if (!s.parked.count(id)) return true;
    return false;
  }

  // The control that has the focus in the active form of the browser's copy.
  static std::string FocusedControl(const Session& s) {
    const json& copy = s.view.Current();
    if (!copy.is_object()) return "";
    auto forms = copy.find("forms");
    if (forms == copy.end() || !forms->is_array()) return "";
    for (const json& f : *forms) {
      if (!f.is_object() || !f.value("active", false)) continue;
      auto focus = f.find("focus");
      return focus != f.end() && focus->is_string() ? focus->get<std::string>() : "";
    }
    return "";
  }

  // Sends the queued actions whose turn has come.
  void Pump(const std::shared_ptr<Session>& s) {
    while (!s->ended && !s->queued.empty()) {
      if (s->dialogOpen) {
        // Only the dialog's answer, ahead of what came before it.
        auto answer = std::find_if(s->queued.begin(), s->queued.end(),
                                   [](const Session::Queued& q) { return AnswersDialog(q.command); });
        if (s->answering || answer == s->queued.end()) return;
        Session::Queued q = std::move(*answer);
        s->queued.erase(answer);
        const long long id = SendHost(s, std::move(q.command), std::move(q.pending));
        s->running.push_back(id);
        s->answering = id;
        continue;
      }
      if (HostBusy(*s)) return;
      Session::Queued& next = s->queued.front();
      if (next.toFocus) {
        // The focus is known once the host has said what the actions
        // before this one did.
        if (s->stateInFlight || s->stateWanted) return;
        const std::string focus = FocusedControl(*s);
        if (focus.empty()) {
          // No control has the focus: the key goes nowhere, as in a window.
          RefuseToBrowser(s, next.pending.browserId);
          s->queued.pop_front();
          continue;
        }
        next.command["control"] = focus;
      }
      Session::Queued q = std::move(next);
      s->queued.pop_front();
      s->running.push_back(SendHost(s, std::move(q.command), std::move(q.pending)));
    }
  }

  // What the host's events say of its modal loops.
  static void TrackLoops(Session& s, const std::string& name, const json& line) {
    static const std::set<std::string> dialogs = {"dialog", "messagebox", "picklist", "input", "filedialog"};
    if (dialogs.count(name)) {
      s.dialogOpen = true;
    } else if (name == "modal" && line.value("shown", false)) {
      // The action that showed the form answers when the form closes; the
      // actions on the form go on meanwhile.
      std::optional<long long> opener;
      for (auto it = s.running.rbegin(); it != s.running.rend() && !opener; ++it)
        if (!s.parked.count(*it)) opener = *it;
      if (opener) s.parked.insert(*opener);
      s.modals.push_back(opener);
    } else if (name == "modal" && !s.modals.empty()) {
      // Closed: the action that showed it goes on, until it answers.
      if (auto opener = s.modals.back()) s.parked.erase(*opener);
      s.modals.pop_back();
    }
  }

  // Once no action of the host's runs (the one that asked for a file has
  // finished with it) and no dialog waits: a saved file is offered whole,
  // a given one is removed.
  void FilesDone(const std::shared_ptr<Session>& s) {
    if (HostBusy(*s) || s->dialogOpen) return;
    std::error_code ec;
    for (auto& [path, size] : s->uploads) std::filesystem::remove(path, ec);
    s->uploads.clear();
    s->uploadBytes = 0;
    for (auto& [path, name] : s->savesPending) {
      if (!std::filesystem::is_regular_file(path, ec)) continue;  // nothing was written
      const std::string token = RandomToken();
      s->downloads[token] = {path, name};
      ToBrowser(s, json{{"type", "download"}, {"url", "/api/download/" + token}, {"name", name}});
    }
    s->savesPending.clear();
  }

  void HostLine(const std::shared_ptr<Session>& s, std::string_view text) {
    json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return;
    if (line.contains("event")) {
      const std::string name = line.value("event", "");
      if (name == "call") return;
      if (name == "modal" && line.value("shown", false) && s->host) s->host->RemovePasswordFile();
      if (name == "filedialog") {
        s->fileDialog = true;
        s->fileGiven = false;
        s->fileMode = line.value("mode", "");
        s->fileSuggested = line.value("suggested", "");
      }
      TrackLoops(*s, name, line);
      json out = line;
      ScrubTexts(out);
      // A suggested file's name, never the folder the host would put it in.
      if (auto it = out.find("suggested"); it != out.end() && it->is_string())
        *it = std::filesystem::path(it->get<std::string>()).filename().string();
      // The envelope's type takes the place of the dialog's own.
      if (out.contains("type")) out["messageType"] = out["type"];
      out["type"] = "event";
      ToBrowser(s, out);
      static const std::set<std::string> changing = {"modal", "dialog", "messagebox", "picklist", "input",
                                                     "filedialog", "progress", "message"};
      if (changing.count(name)) WantState(s);
      Pump(s);
      return;
    }
    if (!line.contains("ok") || !line.contains("id") || !line["id"].is_number_integer()) return;
    const long long id = line["id"].get<long long>();
    auto it = s->pending.find(id);
    if (it == s->pending.end()) return;
    Session::Pending p = std::move(it->second);
    s->pending.erase(it);
    if (p.state) {
      s->stateInFlight = false;
      if (line.value("ok", false) && line.contains("state") && line["state"].is_object()) {
        json& state = line["state"];
        // The host's own word on whether a dialog waits.
        s->dialogOpen = state.contains("dialog");
        if (!s->dialogOpen) s->fileDialog = false;
        if (state.contains("dialog")) ScrubTexts(state["dialog"]);
        const bool first = s->view.Empty();
        try {
          json ops = s->view.Apply(state);
          s->hostStamp = line.value("stamp", 0LL);
          if (first)
            ToBrowser(s, json{{"type", "state"}, {"state", s->view.Current()}});
          else if (!ops.empty())
            ToBrowser(s, json{{"type", "patch"}, {"ops", std::move(ops)}});
        } catch (const std::exception&) {
          // An answer that does not fit the copy: every form whole next time.
          s->hostStamp = 0;
          s->stateWanted = true;
        }
      }
      if (s->stateWanted) {
        s->stateWanted = false;
        WantState(s);
      }
      Pump(s);
      return;
    }
    const bool ok = line.value("ok", false);
    std::erase(s->running, id);
    s->parked.erase(id);
    if (s->answering == id) {
      s->answering.reset();
      if (ok) s->dialogOpen = s->fileDialog = false;
      s->fileGiven = false;
    }
    if (!p.download.empty() && ok)
      s->savesPending.emplace_back(p.download,
                                   SafeFileName(s->fileSuggested.empty() ? "arquivo.csv" : s->fileSuggested));
    FilesDone(s);
    if (p.browserId) {
      json out = line;
      out.erase("id");
      out.erase("error");  // the driver's words, not the screen's
      out["type"] = "reply";
      out["id"] = *p.browserId;
      ToBrowser(s, out);
    }
    WantState(s);
    Pump(s);
  }

  // One message from the browser. False: the session must end.
  bool FromBrowser(const std::shared_ptr<Session>& s, const std::string& text) {
    return FromBrowser(s, FilterMessage(text));
  }

  bool FromBrowser(const std::shared_ptr<Session>& s, FilterResult r) {
    s->lastActive = Clock::now();
    if (r.kind == FilterResult::Malformed) return false;
    if (r.kind == FilterResult::Refused || !s->host) {
      RefuseToBrowser(s, r.id);
      return true;
    }
    Session::Pending p;
    p.browserId = r.id;
    json command = r.command;
    if (command["cmd"] == "state") {
      json reply = {{"type", "reply"}, {"ok", true}};
      if (r.id) reply["id"] = *r.id;
      if (auto rows = command.find("rows"); rows != command.end()) {
        // The rows a grid scrolled to: they come as a patch.
        for (auto it = rows->begin(); it != rows->end(); ++it) {
          if (!s->windows.count(it.key()) && s->windows.size() >= kMaxSessionWindows) s->windows.erase(s->windows.begin());
          s->windows[it.key()] = {it.value()[0].get<long long>(), it.value()[1].get<long long>()};
        }
        ToBrowser(s, reply);
        WantState(s);
        return true;
      }
      // The whole copy again (a browser that lost its own).
      if (s->view.Empty()) {
        RefuseToBrowser(s, r.id);
        return true;
      }
      reply["state"] = s->view.Current();
      ToBrowser(s, reply);
      return true;
    }
    if (command["cmd"] == "file") {
      // Only the answer to the file dialog that waits, once, in its mode;
      // a file given to it within the size and the session's quota.
      const bool save = command.value("save", false);
      if (!save && !command.contains("content")) return false;
      if (!s->fileDialog || s->fileGiven || s->fileMode != (save ? "save" : "open")) {
        RefuseToBrowser(s, r.id);
        return true;
      }
      const std::string name = SafeFileName(command.value("name", s->fileSuggested));
      const std::string path = s->folder + "/" + std::to_string(++s->fileCount) + "-" + name;
      if (save) {
        p.download = path;
      } else {
        const std::string& content = command["content"].get_ref<const std::string&>();
        // Too long however it decodes: refused before decoding.
        if (content.size() / 4 * 3 > options.maxUpload + 3) {
          RefuseToBrowser(s, r.id);
          return true;
        }
        auto bytes = Base64Decode(content);
        if (!bytes) return false;
        if (bytes->size() > options.maxUpload || s->uploadBytes + bytes->size() > options.uploadQuota) {
          RefuseToBrowser(s, r.id);
          return true;
        }
        std::ofstream out(path, std::ios::binary);
        out << *bytes;
        out.close();
        if (!out) {
          std::error_code ec;
          std::filesystem::remove(path, ec);
          RefuseToBrowser(s, r.id);
          return true;
        }
        s->uploads.emplace_back(path, bytes->size());
        s->uploadBytes += bytes->size();
      }
      s->fileGiven = true;
      command = json{{"cmd", "file"}, {"path", path}};
    }
    if (s->queued.size() >= kMaxQueuedActions) {
      End(s, "ações demais de uma vez");
      return true;
    }
    const bool toFocus = command["cmd"] == "key" && !command.contains("control");
    s->queued.push_back(Session::Queued{std::move(command), std::move(p), toFocus});
    Pump(s);
    return true;
  }

  // --- login ---------------------------------------------------------------

  struct LoginResult {
    bool ok = false;
    bool refused = false;  // the server said the password is wrong
    std::string error;
    std::unique_ptr<platform::net::JsonRpcClient> client;
    std::vector<Item> items;
    std::string version = "1";
  };

  // `clientAddress`: the browser's, for the server's own back-off (it takes
  // it from a gateway it trusts, and counts this one's address otherwise).
  LoginResult CheckLogin(const std::string& op, const std::string& password, const std::string& clientAddress) const {
    LoginResult r;
    auto client = std::make_unique<platform::net::JsonRpcClient>();
    platform::net::ConnectOptions co;
    co.tls = options.serverTls;
    co.caFile = options.serverTlsCa;
    co.readTimeout = std::chrono::seconds(30);
    try {
      client->Connect(options.serverHost, options.serverPort, co);
      json params = {{"server", kServerName}, {"operator", op}, {"password", password}};
      if (!clientAddress.empty()) params["client_address"] = clientAddress;
      try {
        client->Call("login", params);
      } catch (...) {
        Wipe(params["password"].get_ref<std::string&>());
        throw;
      }
      Wipe(params["password"].get_ref<std::string&>());
    } catch (const platform::net::RpcError& e) {
      r.refused = e.code() == platform::net::RpcError::kLoginFailed;
      r.error = r.refused ? "Operador ou senha inválidos." : "O servidor de aplicação recusou a entrada.";
      return r;
    } catch (const std::exception&) {
      r.error = "O servidor de aplicação não responde.";
      return r;
    }
    r.ok = true;
    // The budget items the embedded screen offers: the operator's branches,
    // in the latest version of the year.
    try {
      json latest = Payload(client->Call("GetMaiorVersao", json::array({options.year})));
      std::string version = "1";
      for (auto& row : PacketRows(latest.is_array() && !latest.empty() ? latest[0] : latest))
        if (row.count("CDVERSAOORCA")) version = CellText(row["CDVERSAOORCA"]);
      r.version = version;
      json branches = Payload(client->Call("GetFilialOrigem", json::array({op, "T"})));
      for (auto& row : PacketRows(branches.is_array() && !branches.empty() ? branches[0] : branches))
        r.items.push_back(Item{CellText(row["CDFILIAL"]), CellText(row["NMFILIAL"]), options.year, version,
                               options.expense});
    } catch (const std::exception&) {
      // No list: the standalone screen still opens.
    }
    r.client = std::move(client);
    return r;
  }

  // The status and sequence of one budget item, from the server.
  static std::optional<std::pair<std::string, std::string>> ItemDetails(platform::net::JsonRpcClient& client,
                                                                        const Item& item) {
    try {
      json payload = Payload(client.Call(
          "GetProdDesp", json::array({item.year, item.version, item.branch, item.name, "", item.expense, "GET"})));
      if (!payload.is_array() || payload.size() < 3) return std::nullopt;
      auto data = PacketRows(payload[2]);
      auto products = PacketRows(payload[0]);
      if (data.empty()) return std::nullopt;
      std::string status = CellText(data[0]["IDITEMORCAMENTO"]);
      std::string seq = products.empty() ? "1" : CellText(products[0]["NRSEQITEMORCA"]);
      return std::make_pair(status, seq);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

// --- connections ------------------------------------------------------------

namespace {

template <class Stream>
class WsConnection : public WsSink, public std::enable_shared_from_this<WsConnection<Stream>> {
 public:
  WsConnection(Gateway::Impl& g, Stream stream, std::shared_ptr<Session> s, std::shared_ptr<ConnectionSlot> slot)
      : g_(g), ws_(std::move(stream)), session_(std::move(s)), slot_(std::move(slot)), pause_(g.io) {}

  void Accept(http::request<http::string_body> req) {
    ws_.read_message_max(g_.options.maxMessage);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto self = this->shared_from_this();
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return self->Drop();
      self->Read();
    });
  }

  void Send(std::string text) override {
    if (closing_) return;
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) Write();
  }

  void Close(websocket::close_code code) override {
    closeCode_ = code;
    closeWanted_ = true;
    if (queue_.empty()) DoClose();
  }

 private:
  void Drop() {
    if (auto s = session_.lock()) g_.End(s, "a conexão foi fechada");
  }

  void Read() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
      auto s = self->session_.lock();
      if (ec || !s) {
        if (s) self->g_.End(s, ec == websocket::error::message_too_big ? "mensagem longa demais" : "a conexão foi fechada");
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->lastSize_ = text.size();
      if (!self->ws_.got_text()) return self->Handled(s, false);
      if (text.size() <= kParseHere) return self->Handled(s, self->g_.FromBrowser(s, text));
      // A long message (a file, a large paste) is parsed on the pool, so
      // that the gateway's thread goes on serving everyone else; the next
      // message of this session is read once this one is handled.
      asio::post(self->g_.parsing, [self, s, text = std::move(text)] {
        auto r = std::make_shared<FilterResult>(FilterMessage(text));
        asio::post(self->g_.io, [self, s, r] {
          if (s->ended) return;
          self->Handled(s, self->g_.FromBrowser(s, std::move(*r)));
        });
      });
    });
  }

  void Handled(const std::shared_ptr<Session>& s, bool wellFormed) {
    if (!wellFormed) {
      // A malformed message ends this session only.
      closeCode_ = websocket::close_code::policy_error;
      g_.End(s, "mensagem inválida");
      return;
    }
    // A session that sends more than its rate is read again only once its
    // allowance is back: a person's typing and an occasional file stay
    // well within it, and sessions that send megabytes in a loop cannot
    // keep the gateway's thread from everyone else.
    const auto now = Clock::now();
    allowance_ = std::min(kReadBurst, allowance_ + std::chrono::duration<double>(now - refilled_).count() * kReadRate);
    refilled_ = now;
    allowance_ -= static_cast<double>(lastSize_);
    if (allowance_ >= 0) return Read();
    auto self = this->shared_from_this();
    pause_.expires_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-allowance_ / kReadRate)));
    pause_.async_wait([self](beast::error_code ec) {
      if (!ec) self->Read();
    });
  }

  static constexpr double kReadRate = 4.0 * 1024 * 1024;   // bytes a second
  static constexpr double kReadBurst = 16.0 * 1024 * 1024;
  double allowance_ = kReadBurst;
  Clock::time_point refilled_ = Clock::now();
  std::size_t lastSize_ = 0;

  static constexpr std::size_t kParseHere = 64 * 1024;

  void Write() {
    auto self = this->shared_from_this();
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self](beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      if (ec) {
        self->queue_.clear();
        return;
      }
      if (!self->queue_.empty())
        self->Write();
      else if (self->closeWanted_)
        self->DoClose();
    });
  }

  void DoClose() {
    if (closing_) return;
    closing_ = true;
    auto self = this->shared_from_this();
    ws_.async_close(closeCode_, [self](beast::error_code) {});
  }

  Gateway::Impl& g_;
  websocket::stream<Stream> ws_;
  std::weak_ptr<Session> session_;
  std::shared_ptr<ConnectionSlot> slot_;
  asio::steady_timer pause_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool closing_ = false, closeWanted_ = false;
  websocket::close_code closeCode_ = websocket::close_code::normal;
};

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Gateway::Impl& g, Stream stream, std::string peer)
      : g_(g), stream_(std::move(stream)), peer_(std::move(peer)),
        slot_(std::make_shared<ConnectionSlot>(g.connections, peer_)) {}

  void Start() {
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      beast::get_lowest_layer(stream_).expires_after(g_.options.headerTimeout);
      auto self = this->shared_from_this();
      WaitForClient();
      stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
        self->slot_->Busy();
        if (!ec) self->Read();
      });
    } else {
      Read();
    }
  }

 private:
  using Response = http::response<http::string_body>;

  void Read() {
    parser_.emplace();
    parser_->body_limit(kMaxHttpBody);
    // The whole request within the deadline (a slow sender holds no
    // connection for long); an idle keep-alive connection closes as well.
    beast::get_lowest_layer(stream_).expires_after(g_.options.headerTimeout);
    auto self = this->shared_from_this();
    WaitForClient();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      self->slot_->Busy();
      if (ec) return;
      self->Handle(self->parser_->release());
    });
  }

  // While the client owes us a request, a new connection may take this
  // one's place: it is closed, and its read ends with an error.
  void WaitForClient() {
    std::weak_ptr<HttpConnection> weak = this->shared_from_this();
    slot_->Waiting([weak] {
      if (auto self = weak.lock()) beast::get_lowest_layer(self->stream_).close();
    });
  }

  std::string Scheme() const { return g_.options.Tls() ? "https" : "http"; }

  // The page's own origin, or one the settings name.
  bool OriginAllowed(const http::request<http::string_body>& req) const {
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return false;
    const std::string value(origin->value());
    if (value == Scheme() + "://" + std::string(req[http::field::host])) return true;
    for (const std::string& o : g_.options.origins)
      if (value == o) return true;
    return false;
  }

  Response Make(http::status status, const http::request<http::string_body>& req, std::string body,
                std::string type = "application/json; charset=utf-8") {
    Response res{status, req.version()};
    res.set(http::field::server, "brv-web");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy",
            "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    if (g_.options.Tls()) res.set("Strict-Transport-Security", "max-age=31536000");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  Response JsonReply(http::status status, const http::request<http::string_body>& req, const json& body) {
    return Make(status, req, body.dump());
  }

  std::string CookieHeader(const std::string& value, bool clear) const {
    std::string c = std::string(kCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (g_.options.Tls()) c += "; Secure";
    if (clear) c += "; Max-Age=0";
    return c;
  }

  void Send(Response res) {
    auto self = this->shared_from_this();
    auto shared = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *shared, [self, shared](beast::error_code ec, std::size_t) {
      if (ec || !shared->keep_alive()) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->Read();
    });
  }

  Response StaticFile(const http::request<http::string_body>& req, const std::string& name) {
    if (!SafeName(name)) return JsonReply(http::status::not_found, req, {{"error", "not found"}});
    std::ifstream in(StaticDir() + "/" + name, std::ios::binary);
    if (!in) return JsonReply(http::status::not_found, req, {{"error", "not found"}});
    std::ostringstream body;
    body << in.rdbuf();
    return Make(http::status::ok, req, body.str(), ContentType(name));
  }

  std::string StaticDir() const {
    if (!g_.options.staticDir.empty()) return g_.options.staticDir;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (auto candidate : {self / "static", self.parent_path() / "share" / "brv10395" / "web"})
      if (std::filesystem::exists(candidate / "login.html", ec)) return candidate.string();
    return "/usr/share/brv10395/web";
  }

  void Handle(http::request<http::string_body> req) {
    if (!g_.HostAllowed(req)) return Refuse(JsonReply(http::status::misdirected_request, req, {{"error", "host"}}));
    const std::string target(req.target());
    const std::string path = PathOf(target);
    auto session = g_.Find(req);
    if (websocket::is_upgrade(req)) return Upgrade(std::move(req), session);
    if (req.method() == http::verb::get && (path == "/" || path == "/index.html")) {
      Response res{http::status::see_other, req.version()};
      res.set(http::field::location, session ? "/static/screen.html" : "/static/login.html");
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      return Send(std::move(res));
    }
    if (req.method() == http::verb::get && path.rfind("/static/", 0) == 0) {
      if (path == "/static/screen.html" && !session) {
        Response res{http::status::see_other, req.version()};
        res.set(http::field::location, "/static/login.html");
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        return Send(std::move(res));
      }
      return Send(StaticFile(req, path.substr(8)));
    }
    if (req.method() == http::verb::post && path == "/api/login") return Login(std::move(req));
    if (req.method() == http::verb::get && path == "/api/session") {
      if (!session) return Send(JsonReply(http::status::unauthorized, req, {{"error", "not signed in"}}));
      json items = json::array();
      for (const Item& i : session->items)
        items.push_back({{"branch", i.branch}, {"name", i.name}, {"year", i.year}, {"version", i.version},
                         {"expense", i.expense}});
      return Send(JsonReply(http::status::ok, req, {{"operator", session->operatorCode}, {"items", items}}));
    }
    if (req.method() == http::verb::post && path == "/api/logout") {
      if (!OriginAllowed(req)) return Refuse(JsonReply(http::status::forbidden, req, {{"error", "origin"}}));
      if (session) g_.End(session, "saída do operador");
      auto res = JsonReply(http::status::ok, req, {{"ok", true}});
      res.set(http::field::set_cookie, CookieHeader("", true));
      return Send(std::move(res));
    }
    if (req.method() == http::verb::get && path.rfind("/api/download/", 0) == 0) {
      if (!session) return Send(JsonReply(http::status::unauthorized, req, {{"error", "not signed in"}}));
      auto it = session->downloads.find(path.substr(14));
      if (it == session->downloads.end()) return Send(JsonReply(http::status::not_found, req, {{"error", "not found"}}));
      std::ifstream in(it->second.first, std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      auto res = Make(http::status::ok, req, body.str(), "application/octet-stream");
      res.set(http::field::content_disposition, "attachment; filename=\"" + it->second.second + "\"");
      return Send(std::move(res));
    }
    Send(JsonReply(http::status::not_found, req, {{"error", "not found"}}));
  }

  void Login(http::request<http::string_body> req) {
    if (!OriginAllowed(req))
      return Refuse(JsonReply(http::status::forbidden, req, {{"error", "Entrada recusada: página de outra origem."}}));
    json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object() || !body.contains("operator") || !body["operator"].is_string() ||
        !body.contains("password") || !body["password"].is_string() || body["operator"].get<std::string>().empty() ||
        body["operator"].get<std::string>().size() > 32 || body["password"].get<std::string>().size() > 1024)
      return Send(JsonReply(http::status::bad_request, req, {{"error", "Informe o operador e a senha."}}));
    const std::string op = body["operator"].get<std::string>();
    for (char c : op)
      if (static_cast<unsigned char>(c) < 0x20)
        return Send(JsonReply(http::status::bad_request, req, {{"error", "Operador inválido."}}));
    auto password = std::make_shared<std::string>(body["password"].get<std::string>());
    Wipe(body["password"].get_ref<std::string&>());
    Wipe(req.body());
    const auto started = Clock::now();
    const auto digest = g_.verified.Of(op, *password);
    const bool known = g_.verified.Known(op, digest);
    auto busy = [&](const std::map<std::string, int>& m, const std::string& key, int most) {
      const auto it = m.find(key);
      return it != m.end() && it->second >= most;
    };
    const bool heldBack = !known && !g_.throttle.allows(peer_, op);
    const bool tooMany = !known && !heldBack &&
                         (busy(g_.guessesByAddress, peer_, Gateway::Impl::kGuessesPerAddress) ||
                          busy(g_.guessesByOperator, op, Gateway::Impl::kGuessesPerOperator));
    // A guess over the cap is a failed attempt too.
    if (tooMany) g_.throttle.failed(peer_, op);
    if (heldBack || tooMany) {
      Wipe(*password);
      return Delayed(started, JsonReply(http::status::too_many_requests, req,
                                        {{"error", "Muitas tentativas de login. Aguarde e tente novamente."}}));
    }
    if (g_.SessionsOf(op) >= g_.options.sessionsPerOperator) {
      Wipe(*password);
      return Send(JsonReply(http::status::too_many_requests, req,
                            {{"error", "Este operador já tem o máximo de sessões abertas."}}));
    }
    if (!known) {
      ++g_.guessesByAddress[peer_];
      ++g_.guessesByOperator[op];
    }
    auto self = this->shared_from_this();
    auto request = std::make_shared<http::request<http::string_body>>(std::move(req));
    asio::post(known ? g_.knownLogins : g_.pool, [self, request, op, password, started, digest, known] {
      auto result = std::make_shared<Gateway::Impl::LoginResult>(self->g_.CheckLogin(op, *password, self->peer_));
      asio::post(self->g_.io, [self, request, op, password, started, digest, known, result] {
        if (!known) {
          self->Settled(self->g_.guessesByAddress, self->peer_);
          self->Settled(self->g_.guessesByOperator, op);
        }
        self->LoggedIn(*request, op, *password, started, digest, known, std::move(*result));
        Wipe(*password);
      });
    });
  }

  // One login with an unknown password is back from the server.
  static void Settled(std::map<std::string, int>& m, const std::string& key) {
    const auto it = m.find(key);
    if (it != m.end() && --it->second <= 0) m.erase(it);
  }

  void LoggedIn(const http::request<http::string_body>& req, const std::string& op, const std::string& password,
                Clock::time_point started, const VerifiedPasswords::Digest& digest, bool known,
                Gateway::Impl::LoginResult result) {
    if (!result.ok) {
      g_.throttle.failed(peer_, op);
      // The server no longer takes the password it took before.
      if (known && result.refused) g_.verified.Refused(op);
      return Delayed(started, JsonReply(http::status::unauthorized, req, {{"error", result.error}}));
    }
    // The operator's failures stay counted: the right password passes the
    // back-off anyway, and forgetting them would give guessers fresh tries.
    g_.verified.Accepted(op, digest);
    auto s = std::make_shared<Session>();
    s->token = RandomToken();
    s->operatorCode = op;
    s->password = password;
    s->client = std::move(result.client);
    s->items = std::move(result.items);
    s->version = result.version;
    s->folder = g_.runtimeFolder + "/" + RandomToken().substr(0, 16);
    if (::mkdir(s->folder.c_str(), 0700) != 0)
      return Send(JsonReply(http::status::internal_server_error, req, {{"error", "Não foi possível abrir a sessão."}}));
    g_.sessions[s->token] = s;
    auto res = JsonReply(http::status::ok, req, {{"ok", true}, {"operator", op}});
    res.set(http::field::set_cookie, CookieHeader(s->token, false));
    Send(std::move(res));
  }

  // A failed login answers no sooner than the setting, however it failed.
  // A request from a page that is not ours (another Host or Origin) is
  // answered after a pause and the connection closed, so that a flood of
  // them costs the gateway little; meanwhile the connection may give way to
  // a new one.
  void Refuse(Response res) {
    res.keep_alive(false);
    auto timer = std::make_shared<asio::steady_timer>(g_.io);
    timer->expires_after(kRefusalPause);
    auto self = this->shared_from_this();
    auto shared = std::make_shared<Response>(std::move(res));
    WaitForClient();
    timer->async_wait([self, timer, shared](beast::error_code) {
      if (!beast::get_lowest_layer(self->stream_).socket().is_open()) return;
      self->slot_->Busy();
      self->Send(std::move(*shared));
    });
  }
  static constexpr std::chrono::milliseconds kRefusalPause{200};

  void Delayed(Clock::time_point started, Response res) {
    auto timer = std::make_shared<asio::steady_timer>(g_.io);
    timer->expires_at(started + g_.options.loginDelay);
    auto self = this->shared_from_this();
    auto shared = std::make_shared<Response>(std::move(res));
    timer->async_wait([self, timer, shared](beast::error_code) { self->Send(std::move(*shared)); });
  }

  void Upgrade(http::request<http::string_body> req, std::shared_ptr<Session> s) {
    if (!OriginAllowed(req)) return Refuse(JsonReply(http::status::forbidden, req, {{"error", "origin"}}));
    if (!s) return Send(JsonReply(http::status::unauthorized, req, {{"error", "not signed in"}}));
    if (s->ws || s->starting || s->host)
      return Send(JsonReply(http::status::conflict, req, {{"error", "the screen is open already"}}));
    const std::string target(req.target());
    const std::string mode = QueryValue(target, "mode");
    if (mode != "standalone" && mode != "embedded")
      return Send(JsonReply(http::status::bad_request, req, {{"error", "mode"}}));
    std::optional<Item> item;
    if (mode == "embedded") {
      const std::string text = QueryValue(target, "item");
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
      if (text.empty() || ec != std::errc() || p != text.data() + text.size() || index >= s->items.size())
        return Send(JsonReply(http::status::bad_request, req, {{"error", "item"}}));
      item = s->items[index];
    }
    beast::get_lowest_layer(stream_).expires_never();
    auto ws = std::make_shared<WsConnection<Stream>>(g_, std::move(stream_), s, slot_);
    s->ws = ws;
    s->starting = true;
    s->lastActive = Clock::now();
    ws->Accept(std::move(req));
    Gateway::Impl& g = g_;
    const std::string expenseName = g.options.expenseName;
    if (!item) {
      g.StartHost(s, {"criaProdDesp", g.options.year, s->version, "", expenseName, "", g.options.expense, "", ""});
      return;
    }
    // The item's status and sequence come from the server, on the pool.
    auto client = std::shared_ptr<platform::net::JsonRpcClient>(std::move(s->client));
    asio::post(g.pool, [&g, s, client, item = *item, expenseName] {
      auto details = client ? Gateway::Impl::ItemDetails(*client, item) : std::nullopt;
      if (client) client->Close();
      asio::post(g.io, [&g, s, item, details, expenseName] {
        if (s->ended) return;
        if (!details) return g.End(s, "o item de orçamento não foi encontrado");
        g.StartHost(s, {"criaProdDesp", item.year, item.version, item.branch, expenseName, details->second,
                        item.expense, details->first, "BRV10000"});
      });
    });
  }

  Gateway::Impl& g_;
  Stream stream_;
  std::string peer_;
  std::shared_ptr<ConnectionSlot> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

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
  if (g.options.Tls()) {
    g.tls.emplace(ssl::context::tls_server);
    g.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    g.tls->use_certificate_chain_file(g.options.tlsCert);
    g.tls->use_private_key_file(g.options.tlsKey, ssl::context::pem);
  }
  std::string base = "/tmp";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) base = runtime;
  std::string folder = base + "/brv-web-XXXXXX";
  if (!::mkdtemp(folder.data())) throw std::runtime_error("cannot create the gateway's folder in " + base);
  g.runtimeFolder = folder;
  auto address = asio::ip::make_address(g.options.listenHost == "localhost" ? "127.0.0.1" : g.options.listenHost);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(g.options.listenPort));
  g.acceptor.open(endpoint.protocol());
  g.acceptor.set_option(asio::socket_base::reuse_address(true));
  g.acceptor.bind(endpoint);
  g.acceptor.listen();
}

int Gateway::Port() const { return impl_->acceptor.local_endpoint().port(); }

namespace {

// A connection over its address's cap is held a while unread, then closed:
// closed at once, a client that connects again in a loop would keep the
// gateway's thread busy accepting. Held ones are few and give way first.
void HoldOff(Gateway::Impl& g, tcp::socket socket) {
  if (g.heldOff >= Gateway::Impl::kMaxHeldOff || g.ConnectionRoom() <= Gateway::Impl::kMaxHeldOff) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  struct Held {
    tcp::socket socket;
    asio::steady_timer timer;
    Gateway::Impl& g;
    std::shared_ptr<ConnectionSlot> slot;
    Held(tcp::socket s, Gateway::Impl& gateway)
        : socket(std::move(s)), timer(gateway.io), g(gateway), slot(std::make_shared<ConnectionSlot>(gateway.connections, "")) {
      ++g.heldOff;
    }
    ~Held() { --g.heldOff; }
  };
  auto held = std::make_shared<Held>(std::move(socket), g);
  std::weak_ptr<Held> weak = held;
  held->slot->Waiting([weak] {
    if (auto h = weak.lock()) {
      beast::error_code ignored;
      h->socket.close(ignored);
      h->timer.cancel();
    }
  });
  held->timer.expires_after(Gateway::Impl::kHoldOff);
  held->timer.async_wait([held](beast::error_code) {
    beast::error_code ignored;
    held->socket.close(ignored);
  });
}

void Accept(Gateway::Impl& g) {
  g.acceptor.async_accept(g.io, [&g](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !g.acceptor.is_open()) return;
    if (ec && ec != asio::error::connection_aborted) {
      // Out of descriptors: a connection that only waits for a request
      // gives its own, and the new one is accepted at once.
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && g.connections->GiveWayOldest())
        return Accept(g);
      // Nothing to free, or out of memory: the waiting connection stays in
      // the backlog, and accepting again at once would only spin. A pause
      // lets connections that end free what they hold.
      g.acceptPause.expires_after(std::chrono::milliseconds(100));
      g.acceptPause.async_wait([&g](beast::error_code e) {
        if (!e) Accept(g);
      });
      return;
    }
    if (!ec) {
      std::string peer;
      beast::error_code e2;
      auto remote = socket.remote_endpoint(e2);
      if (!e2) peer = remote.address().to_string();
      const auto admission = e2 ? ConnectionTable::Admission::Full : g.connections->Admit(peer, g.ConnectionRoom());
      if (admission == ConnectionTable::Admission::OverAddress) {
        HoldOff(g, std::move(socket));
        return Accept(g);
      }
      if (admission == ConnectionTable::Admission::Full) {
        // Over the caps with no connection to give way: closed at once,
        // before reading anything.
        socket.close(e2);
        return Accept(g);
      }
      // A key's reply and the change it makes go out as small frames one after
      // the other: without this the second waits for the first's ACK.
      socket.set_option(tcp::no_delay(true), e2);
      if (g.tls) {
        std::make_shared<HttpConnection<beast::ssl_stream<beast::tcp_stream>>>(
            g, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *g.tls), peer)
            ->Start();
      } else {
        std::make_shared<HttpConnection<beast::tcp_stream>>(g, beast::tcp_stream(std::move(socket)), peer)->Start();
      }
    }
    Accept(g);
  });
}

}  // namespace

void Gateway::Run() {
  Impl& g = *impl_;
  Accept(g);
  g.Sweep();
  g.io.run();
}

void Gateway::Stop() {
  Impl& g = *impl_;
  asio::post(g.io, [&g] {
    beast::error_code ec;
    g.acceptor.close(ec);
    g.acceptPause.cancel();
    g.sweep.cancel();
    std::vector<std::shared_ptr<Session>> all;
    for (auto& [t, s] : g.sessions) all.push_back(s);
    for (auto& s : all) g.End(s, "o serviço foi encerrado");
    g.io.stop();
  });
}

}  // namespace web
