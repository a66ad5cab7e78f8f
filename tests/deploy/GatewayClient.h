#pragma once
// An installed brv-web run as a browser would use it: a child process with
// a bare environment, then its login page, a login and the screen of one
// budget item over the WebSocket. Kept apart from the tests that use
// standalone asio, since it speaks through Boost.Beast.

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace deploytest {

// A program started with `args` and only PATH and HOME set, its output in
// `log`; ended (SIGTERM) when destroyed.
class Process {
 public:
  Process(std::vector<std::string> args, const std::string& home, std::string log);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // The port of its "listening on [SCHEME://]127.0.0.1:PORT" line; 0 when
  // it ended or said nothing of it within the deadline.
  int Port();
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

struct GatewayVisit {
  int pageStatus = 0;  // GET /static/login.html
  std::string page;
  int loginStatus = 0;  // POST /api/login
  std::string loginBody;
  int upgradeStatus = 0;      // the WebSocket of the first budget item
  nlohmann::json firstState;  // its first "state" message; null when none came
};

// Visits the gateway on 127.0.0.1:`port` as `op` with `password`.
GatewayVisit VisitGateway(int port, const std::string& op, const std::string& password);

}  // namespace deploytest
