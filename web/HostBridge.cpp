#include "web/HostBridge.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "web/PageText.h"
#include "web/SessionStore.h"

namespace web {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxHostLine = 512u << 20;
// The rows of every dataset the browser has not asked a window of: the
// first screenful of a grid and some.
constexpr long long kFirstRows = 80;
// The windows a session keeps (a page asks one per grid).
constexpr std::size_t kMaxSessionWindows = 16;
// The person's actions a session holds back for the host at most; a page
// that sends more than anyone could type ahead ends its session.
constexpr std::size_t kMaxQueuedActions = 2000;

bool AnswersDialog(const json& command) {
  const std::string cmd = command.value("cmd", "");
  return cmd == "answer" || cmd == "pick" || cmd == "cancel" || cmd == "file";
}

// An action of the host's runs and no modal form it opened waits for the person.
bool HostBusy(const Session& s) {
  for (long long id : s.running)
    if (!s.parked.count(id)) return true;
  return false;
}

// The control that has the focus in the active form of the browser's copy.
std::string FocusedControl(const Session& s) {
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

// What the host's events say of its modal loops.
void TrackLoops(Session& s, const std::string& name, const json& line) {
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

}  // namespace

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

std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : std::filesystem::path(name).filename().string())
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  if (out.empty() || out[0] == '.') out = "file" + out;
  return out.substr(0, 80);
}

HostBridge::HostBridge(const WebOptions& options, asio::io_context& io, SessionStore& sessions)
    : options_(options), io_(io), sessions_(sessions) {}

// --- the child ----------------------------------------------------------------

std::string HostBridge::HostProgram() const {
  if (!options_.hostPath.empty()) return options_.hostPath;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (auto candidate : {self.parent_path() / "brv-host", self.parent_path().parent_path() / "host" / "brv-host"})
    if (!ec && std::filesystem::exists(candidate)) return candidate.string();
  return "/usr/bin/brv-host";
}

void HostBridge::Start(const std::shared_ptr<Session>& s, std::vector<std::string> entry) {
  HostLaunch launch;
  launch.program = HostProgram();
  launch.args = {"--ui",          "driver",
                 "--server-host", options_.serverHost,
                 "--server-port", std::to_string(options_.serverPort),
                 "--operator",    s->operatorCode};
  if (options_.serverTls) launch.args.push_back("--tls");
  if (!options_.serverTlsCa.empty()) launch.args.insert(launch.args.end(), {"--tls-ca", options_.serverTlsCa});
  if (!options_.packagePath.empty()) launch.args.insert(launch.args.end(), {"--package", options_.packagePath});
  launch.args.push_back("--");
  launch.args.insert(launch.args.end(), entry.begin(), entry.end());
  launch.password = s->password.View();
  launch.folder = s->folder;
  try {
    s->host = std::make_unique<HostChild>(launch);
  } catch (const std::exception& e) {
    std::cerr << "brv-web: the screen could not start: " << e.what() << "\n";
    sessions_.End(s, "a tela não pôde ser aberta");
    return;
  }
  s->hostIn = std::make_unique<asio::posix::stream_descriptor>(io_, s->host->TakeInput());
  s->hostOut = std::make_unique<asio::posix::stream_descriptor>(io_, s->host->TakeOutput());
  ReadHost(s);
}

// The host ended: its screen was closed (or it failed). The session goes
// back to its start page, still signed in, when its password is kept for
// the next screen's host; otherwise it ends.
void HostBridge::HostEnded(const std::shared_ptr<Session>& s) {
  if (s->password.Empty()) return sessions_.End(s, "a tela foi fechada");
  sessions_.CloseScreen(s);
}

void HostBridge::ReadHost(const std::shared_ptr<Session>& s) {
  const long long screen = s->screen;
  s->hostOut->async_read_some(asio::buffer(s->hostRead), [this, s, screen](boost::system::error_code ec,
                                                                           std::size_t n) {
    if (s->ended || s->screen != screen) return;
    if (ec) return HostEnded(s);
    // A snapshot of many rows comes in many reads: only the new bytes are
    // searched for the end of the line.
    std::size_t start = 0, from = s->hostOutBuffer.size();
    s->hostOutBuffer.append(s->hostRead.data(), n);
    for (std::size_t nl; (nl = s->hostOutBuffer.find('\n', from)) != std::string::npos; start = from = nl + 1) {
      HostLine(s, std::string_view(s->hostOutBuffer).substr(start, nl - start));
      if (s->ended || s->screen != screen) return;
    }
    s->hostOutBuffer.erase(0, start);
    if (s->hostOutBuffer.size() > kMaxHostLine) {
      sessions_.End(s, "a tela enviou dados demais");
      return;
    }
    ReadHost(s);
  });
}

long long HostBridge::SendHost(const std::shared_ptr<Session>& s, json command, Session::Pending pending) {
  const long long id = s->nextId++;
  command["id"] = id;
  s->pending[id] = std::move(pending);
  s->hostWrites.push_back(command.dump() + "\n");
  WriteHost(s);
  return id;
}

void HostBridge::WriteHost(const std::shared_ptr<Session>& s) {
  if (s->hostWriting || s->hostWrites.empty() || !s->hostIn) return;
  s->hostWriting = true;
  const long long screen = s->screen;
  asio::async_write(*s->hostIn, asio::buffer(s->hostWrites.front()),
                    [this, s, screen](boost::system::error_code ec, std::size_t) {
                      if (s->ended || s->screen != screen) return;
                      s->hostWriting = false;
                      if (ec) return HostEnded(s);
                      s->hostWrites.pop_front();
                      WriteHost(s);
                    });
}

void HostBridge::WantState(const std::shared_ptr<Session>& s) {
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

void HostBridge::ToBrowser(const std::shared_ptr<Session>& s, const json& message) {
  if (s->ws) s->ws->Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A reply to the browser that says only that its command did not run:
// the reasons are the host's and the gateway's own, not the page's.
void HostBridge::RefuseToBrowser(const std::shared_ptr<Session>& s, std::optional<long long> id) {
  json reply = {{"type", "reply"}, {"ok", false}};
  if (id) reply["id"] = *id;
  ToBrowser(s, reply);
}

// Sends the queued actions whose turn has come.
void HostBridge::Pump(const std::shared_ptr<Session>& s) {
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

// Once no action of the host's runs (the one that asked for a file has
// finished with it) and no dialog waits: a saved file is offered whole,
// a given one is removed.
void HostBridge::FilesDone(const std::shared_ptr<Session>& s) {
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

// --- the host's lines -----------------------------------------------------------

void HostBridge::HostLine(const std::shared_ptr<Session>& s, std::string_view text) {
  json line = json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) return;
  if (line.contains("event")) return HostEvent(s, line);
  if (!line.contains("ok") || !line.contains("id") || !line["id"].is_number_integer()) return;
  const long long id = line["id"].get<long long>();
  auto it = s->pending.find(id);
  if (it == s->pending.end()) return;
  Session::Pending p = std::move(it->second);
  s->pending.erase(it);
  if (p.state) return StateAnswer(s, line);
  ActionAnswer(s, id, p, line);
}

void HostBridge::HostEvent(const std::shared_ptr<Session>& s, const json& line) {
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
  static const std::set<std::string> changing = {"modal", "dialog",     "messagebox", "picklist",
                                                 "input", "filedialog", "progress",   "message"};
  if (changing.count(name)) WantState(s);
  Pump(s);
}

void HostBridge::StateAnswer(const std::shared_ptr<Session>& s, json& line) {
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
      if (first) ToBrowser(s, json{{"type", "state"}, {"state", s->view.Current()}});
      else if (!ops.empty()) ToBrowser(s, json{{"type", "patch"}, {"ops", std::move(ops)}});
      for (const json& reply : s->heldReplies) ToBrowser(s, reply);
      s->heldReplies.clear();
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
}

void HostBridge::ActionAnswer(const std::shared_ptr<Session>& s, long long id, const Session::Pending& p,
                              const json& line) {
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
    // After the changes the action made: the next state answer was asked
    // for after the host answered the action (or is on its way behind it).
    s->heldReplies.push_back(std::move(out));
  }
  WantState(s);
  Pump(s);
}

// --- the browser's messages -------------------------------------------------------

bool HostBridge::FromBrowser(const std::shared_ptr<Session>& s, const std::string& text) {
  return FromBrowser(s, FilterMessage(text));
}

bool HostBridge::FromBrowser(const std::shared_ptr<Session>& s, FilterResult r) {
  s->lastActive = Clock::now();
  if (r.kind == FilterResult::Malformed) return false;
  if (r.kind == FilterResult::Refused || !s->host) {
    RefuseToBrowser(s, r.id);
    return true;
  }
  if (r.command["cmd"] == "state") {
    StateCommand(s, r);
    return true;
  }
  Session::Pending p;
  p.browserId = r.id;
  json command = r.command;
  if (command["cmd"] == "file") {
    const FileOutcome outcome = FileCommand(s, r, command, p);
    if (outcome != FileOutcome::ToHost) return outcome == FileOutcome::Answered;
  }
  if (s->queued.size() >= kMaxQueuedActions) {
    sessions_.End(s, "ações demais de uma vez");
    return true;
  }
  const bool toFocus = command["cmd"] == "key" && !command.contains("control");
  s->queued.push_back(Session::Queued{std::move(command), std::move(p), toFocus});
  Pump(s);
  return true;
}

void HostBridge::StateCommand(const std::shared_ptr<Session>& s, const FilterResult& r) {
  const json& command = r.command;
  json reply = {{"type", "reply"}, {"ok", true}};
  if (r.id) reply["id"] = *r.id;
  if (auto rows = command.find("rows"); rows != command.end()) {
    // The rows a grid scrolled to: they come as a patch.
    for (auto it = rows->begin(); it != rows->end(); ++it) {
      if (!s->windows.count(it.key()) && s->windows.size() >= kMaxSessionWindows)
        s->windows.erase(s->windows.begin());
      s->windows[it.key()] = {it.value()[0].get<long long>(), it.value()[1].get<long long>()};
    }
    ToBrowser(s, reply);
    WantState(s);
    return;
  }
  // The whole copy again (a browser that lost its own).
  if (s->view.Empty()) return RefuseToBrowser(s, r.id);
  reply["state"] = s->view.Current();
  ToBrowser(s, reply);
}

// Only the answer to the file dialog that waits, once, in its mode; a file
// given to it within the size and the session's quota.
HostBridge::FileOutcome HostBridge::FileCommand(const std::shared_ptr<Session>& s, const FilterResult& r,
                                                json& command, Session::Pending& p) {
  const bool save = command.value("save", false);
  if (!save && !command.contains("content")) return FileOutcome::Malformed;
  if (!s->fileDialog || s->fileGiven || s->fileMode != (save ? "save" : "open")) {
    RefuseToBrowser(s, r.id);
    return FileOutcome::Answered;
  }
  const std::string name = SafeFileName(command.value("name", s->fileSuggested));
  const std::string path = s->folder + "/" + std::to_string(++s->fileCount) + "-" + name;
  if (save) {
    p.download = path;
  } else {
    const std::string& content = command["content"].get_ref<const std::string&>();
    // Too long however it decodes: refused before decoding.
    if (content.size() / 4 * 3 > options_.maxUpload + 3) {
      RefuseToBrowser(s, r.id);
      return FileOutcome::Answered;
    }
    auto bytes = Base64Decode(content);
    if (!bytes) return FileOutcome::Malformed;
    if (bytes->size() > options_.maxUpload || s->uploadBytes + bytes->size() > options_.uploadQuota) {
      RefuseToBrowser(s, r.id);
      return FileOutcome::Answered;
    }
    std::ofstream out(path, std::ios::binary);
    out << *bytes;
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      RefuseToBrowser(s, r.id);
      return FileOutcome::Answered;
    }
    s->uploads.emplace_back(path, bytes->size());
    s->uploadBytes += bytes->size();
  }
  s->fileGiven = true;
  command = json{{"cmd", "file"}, {"path", path}};
  return FileOutcome::ToHost;
}

}  // namespace web
