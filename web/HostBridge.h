#pragma once
// HostBridge: between a session's browser and its brv-host --ui driver
// child. Starts the child, reads its lines (events, replies, state
// snapshots) and writes the browser's commands to it, one action at a time
// in order (Gateway.h tells the messages); turns each state answer into the
// browser's patch, takes the files a browser gives to an open dialog
// (base64, within the caps) and offers those a save dialog wrote. The
// gateway's thread only.

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

#include "web/CommandFilter.h"
#include "web/Session.h"
#include "web/WebOptions.h"

namespace web {

class SessionStore;

// The bytes of a base64 text (up to its first '='); nullopt on a character
// that is none of the alphabet.
std::optional<std::string> Base64Decode(const std::string& in);
// A file name made safe for the session's folder: its last part, only
// letters, digits, '.', '-' and '_', not hidden, at most 80 characters.
std::string SafeFileName(const std::string& name);

class HostBridge {
 public:
  HostBridge(const WebOptions& options, boost::asio::io_context& io, SessionStore& sessions);

  // Runs brv-host with the screen's entry point and arguments; the session
  // ends if it cannot start.
  void Start(const std::shared_ptr<Session>& s, std::vector<std::string> entry);

  // One message from the browser. False: it was malformed and the session
  // must end.
  bool FromBrowser(const std::shared_ptr<Session>& s, const std::string& text);
  bool FromBrowser(const std::shared_ptr<Session>& s, FilterResult r);

 private:
  std::string HostProgram() const;
  void ReadHost(const std::shared_ptr<Session>& s);
  void HostEnded(const std::shared_ptr<Session>& s);
  long long SendHost(const std::shared_ptr<Session>& s, nlohmann::json command, Session::Pending pending);
  void WriteHost(const std::shared_ptr<Session>& s);
  void WantState(const std::shared_ptr<Session>& s);
  void ToBrowser(const std::shared_ptr<Session>& s, const nlohmann::json& message);
  void RefuseToBrowser(const std::shared_ptr<Session>& s, std::optional<long long> id);
  void Pump(const std::shared_ptr<Session>& s);
  void FilesDone(const std::shared_ptr<Session>& s);

  void HostLine(const std::shared_ptr<Session>& s, std::string_view text);
  void HostEvent(const std::shared_ptr<Session>& s, const nlohmann::json& line);
  void StateAnswer(const std::shared_ptr<Session>& s, nlohmann::json& line);
  void ActionAnswer(const std::shared_ptr<Session>& s, long long id, const Session::Pending& p,
                    const nlohmann::json& line);

  // The browser's `state` command; its `file` command, which either goes
  // on to the host (`command` made the host's), was answered here already,
  // or is malformed.
  enum class FileOutcome { ToHost, Answered, Malformed };
  void StateCommand(const std::shared_ptr<Session>& s, const FilterResult& r);
  FileOutcome FileCommand(const std::shared_ptr<Session>& s, const FilterResult& r, nlohmann::json& command,
                          Session::Pending& p);

  const WebOptions& options_;
  boost::asio::io_context& io_;
  SessionStore& sessions_;
};

}  // namespace web
