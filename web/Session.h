#pragma once
// Session: one signed-in browser's state in the gateway — its operator and
// kept password, and the screen it has open: its WebSocket, its brv-host
// child and what goes between them (the actions held back, the dialogs and
// modal forms the host waits in, the browser's copy of the host's state,
// the files given and saved). Held by SessionStore; the host's side is
// worked by HostBridge, on the gateway's one thread.

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/net/JsonRpcClient.h"
#include "web/BrowserState.h"
#include "web/BudgetItems.h"
#include "web/HostChild.h"
#include "web/KeptSecret.h"

namespace web {

using Clock = std::chrono::steady_clock;

// Where a session's messages to the browser go (its WebSocket connection).
class WsSink {
 public:
  virtual ~WsSink() = default;
  virtual void Send(std::string text) = 0;
  virtual void Close(boost::beast::websocket::close_code code) = 0;
};

// What one open screen of a session holds: its WebSocket, its brv-host
// child and what goes between them. Closing the screen puts back a fresh
// one (SessionStore::CloseScreen); the session stays signed in.
struct ScreenLink {
  bool starting = false;
  std::shared_ptr<WsSink> ws;
  std::unique_ptr<HostChild> host;
  std::unique_ptr<boost::asio::posix::stream_descriptor> hostIn, hostOut;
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
  std::vector<long long> running;                // actions sent, not answered yet
  std::set<long long> parked;                    // of those, the ones behind a modal form they opened
  std::vector<std::optional<long long>> modals;  // each modal form shown: the action it parked
  bool dialogOpen = false;                       // the host waits for a dialog's answer
  std::optional<long long> answering;            // the answer sent to it
  // Replies to the browser's actions, sent once the browser has the state
  // that followed them: a page that has a reply has its changes too.
  std::vector<nlohmann::json> heldReplies;
  // What the browser was sent, the host's stamp of it and the row windows
  // the page asked for (dataset -> from, to).
  BrowserState view;
  long long hostStamp = 0;
  std::map<std::string, std::pair<long long, long long>> windows;
  bool stateInFlight = false, stateWanted = false;
  bool fileDialog = false;  // a file dialog waits for its answer
  std::string fileMode;     // its mode: "save" or "open"
  std::string fileSuggested;
  bool fileGiven = false;                                                // the browser's file for it is on its way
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

// The signed-in part: the operator, the password kept to start each
// screen's host (KeptSecret: locked memory, wiped when the session ends),
// the start page's items; and, as its base, the screen open now.
struct Session : ScreenLink {
  std::string token, operatorCode, folder;
  KeptSecret password;
  std::unique_ptr<platform::net::JsonRpcClient> client;  // the login's, until the first screen starts
  std::vector<BudgetItem> items;
  std::string version = "1";  // the latest version of the year, for the standalone screen
  Clock::time_point lastActive = Clock::now();
  bool ended = false;
  // Counts the screens closed: what was under way for a closed one (a read
  // of its host, a look-up for its opening) sees it changed and stops.
  long long screen = 0;
};

}  // namespace web
