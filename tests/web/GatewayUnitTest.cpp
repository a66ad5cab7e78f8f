// The gateway's pure rules: which browser messages pass, the snapshot
// patches, the login back-off and the listening rule.

#include <gtest/gtest.h>

#include "web/CommandFilter.h"
#include "web/JsonDiff.h"
#include "web/LoginGuard.h"
#include "web/WebOptions.h"

namespace {

using nlohmann::json;
using web::FilterResult;

struct FilterCase {
  const char* message;
  FilterResult::Kind kind;
};

TEST(CommandFilter, PassesOnlyWhatAPersonDoes) {
  const FilterCase cases[] = {
      {R"({"cmd":"key","control":"speAno","key":"Ctrl+V","id":3})", FilterResult::Pass},
      {R"({"cmd":"cell","grid":"dbgPadrao","row":2,"field":"VRORCAMENTOJAN","text":"1,00"})", FilterResult::Pass},
      {R"({"cmd":"cells","grid":"g","row":0,"field":"A","toRow":3,"toField":"B"})", FilterResult::Pass},
      {R"({"cmd":"pick","rows":[0,2]})", FilterResult::Pass},
      {R"({"cmd":"answer","button":"Yes"})", FilterResult::Pass},
      {R"({"cmd":"clipboard"})", FilterResult::Pass},
      {R"({"cmd":"file","save":true})", FilterResult::Pass},
      {R"({"cmd":"state"})", FilterResult::Pass},
      // What only the gateway may do, or what the driver has beyond a person.
      {R"({"cmd":"call","entry":"criaReplicaOrca","args":[]})", FilterResult::Refused},
      {R"({"cmd":"set","var":"stNMFILIAL","value":"x"})", FilterResult::Refused},
      {R"({"cmd":"get","var":"boIdCriado"})", FilterResult::Refused},
      {R"({"cmd":"file","path":"/etc/passwd"})", FilterResult::Refused},
      {R"({"cmd":"click","control":"sbtGravar","entry":"x"})", FilterResult::Refused},
      // Not a message at all.
      {"not json", FilterResult::Malformed},
      {"[1,2]", FilterResult::Malformed},
      {R"({"control":"x"})", FilterResult::Malformed},
      {R"({"cmd":"cell","grid":"g","row":"2","field":"F","text":"1"})", FilterResult::Malformed},
      {R"({"cmd":"key","control":"x"})", FilterResult::Malformed},
      {R"({"cmd":"pick"})", FilterResult::Malformed},
      {R"({"cmd":"state","id":"x"})", FilterResult::Malformed},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(web::FilterMessage(c.message).kind, c.kind) << c.message;
}

TEST(CommandFilter, RebuildsTheCommandFromItsOwnFields) {
  auto r = web::FilterMessage(R"({"cmd":"cell","id":7,"grid":"g","row":1,"field":"F","text":"2,50"})");
  ASSERT_EQ(r.kind, FilterResult::Pass);
  EXPECT_EQ(r.command, json::parse(R"({"cmd":"cell","grid":"g","row":1,"field":"F","text":"2,50"})"));
  EXPECT_EQ(r.id, 7);
}

TEST(JsonDiff, PatchTurnsOneSnapshotIntoTheNext) {
  const json base = json::parse(R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
    "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})");
  const std::vector<std::pair<const char*, std::size_t>> cases = {
      // a change of one cell is one op
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,5]],"display":[["1","2"],["3","5"]]}}}]})", 2},
      // a removed control, a new one, a changed focus
      {R"({"forms":[{"name":"f","focus":"c","controls":{"a":{"text":"1"},"c":{"text":"y"}},
          "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})", 3},
      // rows added: the array is set whole
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,4],[5,6]],"display":[["1","2"],["3","4"],["5","6"]]}}}]})", 2},
      // a second form
      {R"({"forms":[{"name":"f"},{"name":"g"}]})", 1},
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})", 0},
  };
  for (const auto& [text, ops] : cases) {
    const json next = json::parse(text);
    const json patch = web::Diff(base, next);
    EXPECT_EQ(patch.size(), ops) << patch.dump();
    json applied = base;
    web::ApplyPatch(applied, patch);
    EXPECT_EQ(applied, next) << patch.dump();
  }
}

TEST(LoginGuard, FiveFailuresCloseTheDoorForAWindow) {
  using namespace std::chrono_literals;
  web::LoginGuard guard(web::LoginGuard::Settings{});
  const auto t = web::LoginGuard::Clock::now();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(guard.Allowed("127.0.0.1", "0042", t)) << i;
    guard.Failed("127.0.0.1", "0042", t);
  }
  EXPECT_FALSE(guard.Allowed("127.0.0.1", "0042", t + 500ms));
  EXPECT_FALSE(guard.Allowed("127.0.0.9", "0042", t + 500ms)) << "per operator too";
  EXPECT_FALSE(guard.Allowed("127.0.0.1", "0007", t + 500ms)) << "per address too";
  EXPECT_TRUE(guard.Allowed("127.0.0.9", "0007", t + 500ms));
  EXPECT_TRUE(guard.Allowed("127.0.0.1", "0042", t + 1001ms));
  guard.Failed("127.0.0.1", "0042", t + 1001ms);  // the window doubles
  EXPECT_FALSE(guard.Allowed("127.0.0.1", "0042", t + 2500ms));
  EXPECT_TRUE(guard.Allowed("127.0.0.1", "0042", t + 3100ms));
}

TEST(WebOptions, BeyondLoopbackWantsTls) {
  auto none = [](const char*) { return std::optional<std::string>(); };
  EXPECT_THROW(web::WebOptions::Parse({"--listen", "0.0.0.0:8443"}, none), std::invalid_argument);
  EXPECT_NO_THROW(web::WebOptions::Parse({"--listen", "127.0.0.1:0"}, none));
  auto o = web::WebOptions::Parse({"--listen", "0.0.0.0:8443", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, none);
  EXPECT_TRUE(o.Tls());
  EXPECT_THROW(web::WebOptions::Parse({"--tls-cert", "c.pem"}, none), std::invalid_argument);
}

}  // namespace
