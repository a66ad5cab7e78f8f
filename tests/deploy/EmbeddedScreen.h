#pragma once
// The embedded screen of item 2026/1/0001/001 in the real brv-host (driver
// front end), for the tests that disturb what lies between it and the
// server: open it, type a month value into row after row, read what the
// screen said and what the database holds.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/driver/HostProcess.h"
#include "tests/server/ServerTestSupport.h"

namespace servertest {

// A file holding kPassword that only its owner may read, in `dir`.
std::string writePasswordFile(const std::string& dir);

// brv-server processes on `db`, each on a port of its own; the test fails
// when one does not listen.
std::vector<std::unique_ptr<ServerProcess>> startServers(TestDatabase& db, int count);

class EmbeddedScreen {
 public:
  // The screen opened through 127.0.0.1:`serverPort` as the demo operator;
  // extraEnv (NAME=VALUE) goes to the host's environment.
  EmbeddedScreen(int serverPort, const std::string& passwordFile, const std::vector<std::string>& extraEnv = {});

  drivertest::HostSession& host() { return host_; }
  // The product codes in the grid's order.
  const std::vector<std::string>& products() const { return products_; }
  // Types `value(i)` into `field` of rows 0 .. rows-1, each row left (which
  // posts and saves it) before the next; the texts of the messages shown.
  std::vector<std::string> typeRows(int rows, const std::function<double(int)>& value,
                                    const std::string& field = "VRORCAMENTOJAN");
  // The texts of the message events from line `from` of the host's output.
  std::vector<std::string> messagesSince(std::size_t from) const;

 private:
  drivertest::HostSession host_;
  std::vector<std::string> products_;
};

// product -> stored value of `field` in item 2026/1/0001/001.
std::map<std::string, double> storedMonths(TestDatabase& db, const std::string& field = "VRORCAMENTOJAN");

}  // namespace servertest
