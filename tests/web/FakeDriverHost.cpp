// A stand-in for brv-host --ui driver in the gateway's tests: a screen of
// one empty form whose button "btnOpen" asks for a file to open, as a
// screen that imports one would. The click answers once the file was read,
// with the bytes it held ("read"; -1 when none). A `file` answer with no
// dialog open is refused, as the driver does.

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

void Say(const json& j) { std::cout << j.dump() << "\n" << std::flush; }

json State() {
  return json{{"forms", json::array({json{{"name", "frmFake"},
                                          {"active", true},
                                          {"controls", json::object()},
                                          {"datasets", json::object()}}})}};
}

// Answers one command; false at the end of input.
bool Serve(const json& c, long long* clickId, std::string* filePath, bool dialogOpen) {
  const long long id = c.value("id", 0LL);
  const std::string cmd = c.value("cmd", "");
  if (cmd == "state") {
    json st = State();
    if (dialogOpen) st["dialog"] = json{{"kind", "filedialog"}, {"mode", "open"}};
    Say(json{{"id", id}, {"ok", true}, {"stamp", 1}, {"state", st}});
  } else if (cmd == "click" && c.value("control", "") == "btnOpen" && !dialogOpen) {
    *clickId = id;
    Say(json{{"event", "filedialog"}, {"mode", "open"}, {"title", "Abrir"}, {"filter", ""}, {"suggested", "x.csv"}});
  } else if (cmd == "file" || cmd == "cancel") {
    if (!dialogOpen) {
      Say(json{{"id", id}, {"ok", false}, {"error", "no dialog"}});
    } else {
      *filePath = cmd == "file" ? c.value("path", "") : "";
      Say(json{{"id", id}, {"ok", true}});
      *clickId = -*clickId;  // the dialog closed
    }
  } else {
    Say(json{{"id", id}, {"ok", true}});
  }
  return true;
}

}  // namespace

int main() {
  long long clickId = 0;
  std::string path;
  Say(json{{"event", "modal"}, {"form", "frmFake"}, {"shown", true}});  // the screen is up
  for (std::string line; std::getline(std::cin, line);) {
    json c = json::parse(line, nullptr, false);
    if (!c.is_object()) continue;
    Serve(c, &clickId, &path, clickId > 0);
    if (clickId < 0) {
      // The dialog answered: the action reads the file, then finishes.
      long long size = -1;
      if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in) size = static_cast<long long>(bytes.str().size());
      }
      Say(json{{"id", -clickId}, {"ok", true}, {"read", size}});
      clickId = 0;
      path.clear();
    }
  }
  return 0;
}
