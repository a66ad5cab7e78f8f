// Small pieces of the server with rules of their own: the request parser and
// its UTF-8 check, the settings, the branch code form, the method table's
// writer classing, the reply row builder, the log's sanitising and the demo
// password file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <map>

#include "ServerTestSupport.h"
#include "server/CallLog.h"
#include "server/LoginThrottle.h"
#include "server/MemoryBudget.h"
#include "server/PostgresDatabase.h"
#include "server/Request.h"
#include "server/RowBuilder.h"
#include "server/ServerOptions.h"
#include "server/WorkerPool.h"
#include "server/rdmCalcOrcaOper.h"

namespace servertest {
namespace {

using server::Request;
using server::RpcError;

TEST(Utf8, AcceptsWellFormedAndRefusesEverythingElse) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"Versão não cadastrada.", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xC3", false},              // cut short
      {"\xC3\x28", false},          // bad continuation
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"abc\x80", false},  // lone continuation byte
  };
  for (const auto& k : cases) EXPECT_EQ(server::isValidUtf8(k.bytes), k.valid) << testing::PrintToString(k.bytes);
}

TEST(RequestParser, ReadsRequestsAndUnwrapsReferences) {
  Request r = Request::parse(
      R"({"jsonrpc":"2.0","id":"a7","method":"GetVersao","params":[{"ref":"2025"},3,3.0,{"datetime":"2025-01-31T00:00:00"}]})");
  EXPECT_EQ(r.method, "GetVersao");
  EXPECT_EQ(r.id, "a7");
  EXPECT_FALSE(r.notification);
  auto args = r.arguments();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].debugString(), "\"2025\"");
  EXPECT_EQ(args[1].type(), platform::data::Variant::Type::Integer);
  EXPECT_EQ(args[2].type(), platform::data::Variant::Type::Float);
  EXPECT_EQ(args[3].type(), platform::data::Variant::Type::DateTime);
  EXPECT_TRUE(Request::parse(R"({"jsonrpc":"2.0","method":"x"})").notification);
}

// Params are decoded once, straight from the line; made a document, the
// same params give the same arguments or the same refusal word for word
// (byte offsets included), the same memory estimate and emptiness.
TEST(RequestParser, ParamsFromTheLineReadAsTheirDocument) {
  const std::string packet =
      R"({"packet":{"rows":[{"op":"update","new":["0001",2.5],"old":["0001",1]},{"op":"insert","new":["0002",null]}],)"
      R"("fields":[{"type":"string","name":"CDFILIAL","size":4},{"name":"VRJAN","type":"float"}],"delta":true}})";
  struct Case {
    const char* name;
    std::string params;
    bool fromText;  // decoded from the text, not from a document
  };
  const Case cases[] = {
      {"empty", "[]", true},
      {"blanks", " [ \"S\" , 1 ,\t2.0 , null , true ] ", true},
      {"escapes", R"(["\u00e7\n\"\/\ud83d\ude00"])", true},
      {"references", R"([{"ref":"2025"},{"ref":{"ref":1}},{"ref":1,"x":2},{}])", true},
      {"members out of order", "[\"S\"," + packet + "]", true},
      {"datetime", R"([{"datetime":"2025-01-31T00:00:00"}])", true},
      {"integer past 64 bits", "[10000000000000000000000]", true},
      {"integer past signed 64 bits", "[9223372036854775808]", true},
      {"bad cell", R"([{"packet":{"fields":[{"name":"A","type":"integer"}],"rows":[["x"]]}}])", true},
      {"not a variant", R"([{"a":1}])", true},
      {"a member twice", R"([{"ref":1,"ref":2}])", false},
      {"a member twice, deeper", R"([{"datetime":"2025-01-31T00:00:00","datetime":"x"}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Request r = Request::parse(R"({"jsonrpc":"2.0","id":1,"method":"GetVersao","params":)" + c.params + "}");
    EXPECT_EQ(!r.paramsText.empty(), c.fromText);
    Request document = r;
    if (c.fromText) {
      document.params = nlohmann::json::parse(r.paramsText);
      document.paramsText.clear();
    }
    const nlohmann::json params = nlohmann::json::parse(c.params);
    EXPECT_EQ(document.params, params);
    EXPECT_EQ(r.paramsEstimate(), server::estimateBytes(params));
    EXPECT_EQ(r.noParams(), params.empty());
    std::string fromText, fromDocument;
    std::vector<platform::data::Variant> a, b;
    try {
      a = r.arguments();
    } catch (const RpcError& e) {
      fromText = e.what();
    }
    try {
      b = document.arguments();
    } catch (const RpcError& e) {
      fromDocument = e.what();
    }
    EXPECT_EQ(fromText, fromDocument);
    EXPECT_EQ(a, b);
  }
  // A batch's requests each keep their own params; a params object (login)
  // stays a document.
  const auto batch = server::RequestLine::parse(
      R"([{"jsonrpc":"2.0","id":1,"method":"a","params":[1]},{"jsonrpc":"2.0","id":2,"method":"b","params":[[2],3]}])");
  ASSERT_EQ(batch.items.size(), 2u);
  EXPECT_EQ(batch.items[0].request.paramsText, "[1]");
  EXPECT_EQ(batch.items[1].request.paramsText, "[[2],3]");
  const Request login = Request::parse(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"operator":"1"}})");
  EXPECT_TRUE(login.paramsText.empty());
  EXPECT_EQ(login.params["operator"], "1");
}

TEST(RequestParser, ErrorsCarryTheirCodeAndTheIdWhenKnown) {
  struct Case {
    std::string line;
    int code;
    nlohmann::json id;
  };
  const std::vector<Case> cases = {
      {"{", -32700, nullptr},
      {"\"just a string\"", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":5})", -32600, 5},
      {R"({"jsonrpc":"2.0","id":6,"method":7})", -32600, 6},
      {R"({"jsonrpc":"2.0","id":true,"method":"x"})", -32600, nullptr},
      {R"({"id":8,"method":"x"})", -32600, 8},
      {R"({"jsonrpc":"2.0","id":9,"method":"x","params":"p"})", -32600, 9},
      {std::string(100, '[') + std::string(100, ']'), -32600, nullptr},
  };
  for (const auto& k : cases) {
    nlohmann::json id;
    try {
      Request::parse(k.line, &id);
      ADD_FAILURE() << k.line << " was accepted";
    } catch (const RpcError& e) {
      EXPECT_EQ(e.code(), k.code) << k.line.substr(0, 50);
      EXPECT_EQ(id, k.id) << k.line.substr(0, 50);
    }
  }
  // Brackets inside strings are no nesting.
  EXPECT_NO_THROW(Request::parse(R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(500, '[') + "\"}"));
  // A bad variant in params is an invalid argument, not a bad request.
  Request r = Request::parse(R"({"jsonrpc":"2.0","id":1,"method":"x","params":[{"packet":{"fields":[]}}]})");
  try {
    r.arguments();
    ADD_FAILURE();
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), -32602);
  }
}

TEST(RequestParser, NothingButBlanksMayFollowTheRequest) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"x"})";
  struct Case {
    std::string line;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {request, true},
      {request + " \t", true},
      {request + std::string(1, '\0'), false},
      {request + std::string(1, '\0') + "garbage", false},
      {std::string(R"({"jsonrpc":"2.0","id":1,"method":"x)") + std::string(1, '\0') + "\"}", false},
      {request + " x", false},
      {request + request, false},
      {request + "]", false},
      {request + ",", false},
  };
  for (const auto& k : cases) {
    try {
      Request::parse(k.line);
      EXPECT_TRUE(k.accepted) << testing::PrintToString(k.line);
    } catch (const RpcError& e) {
      EXPECT_FALSE(k.accepted) << testing::PrintToString(k.line);
      EXPECT_EQ(e.code(), -32700) << testing::PrintToString(k.line);
    }
  }
}

TEST(RequestParser, DecodingChargesTheBudgetAndStopsWhenItIsSpent) {
  server::MemoryBudget budget(1 << 20);
  std::string line = "[";
  for (int i = 0; i < 100000; ++i) line += i ? ",\"abcdefghijklmnopqrstuvwxyz\"" : "\"x\"";
  line += "]";
  {
    server::MemoryBudget::Reservation r(&budget);
    try {
      server::decodeJson(line, &r);
      ADD_FAILURE() << "decoded past the budget";
    } catch (const RpcError& e) {
      EXPECT_EQ(e.code(), -32600);
      EXPECT_STREQ(e.what(), server::kOutOfMemoryMessage);
    }
    EXPECT_LE(budget.used(), budget.limit());
  }
  EXPECT_EQ(budget.used(), 0u);
  // What fits stays charged until its reservation goes, at least what the
  // decoded strings hold.
  server::MemoryBudget::Reservation r(&budget);
  const std::string small = line.substr(0, 20000) + "\"]";
  nlohmann::json j = server::decodeJson(small, &r);
  ASSERT_TRUE(j.is_array());
  EXPECT_GE(r.bytes(), j.size() * (sizeof(nlohmann::json) + sizeof(std::string) + 27));
  EXPECT_EQ(budget.used(), r.bytes());
}

// A clock the test moves, for the login throttle.
struct FakeClock {
  std::shared_ptr<long long> ms = std::make_shared<long long>(0);
  server::LoginThrottle::Clock::time_point base = server::LoginThrottle::Clock::now();
  void advance(long long d) { *ms += d; }
};

// Bulk jobs (a batch's requests) leave one thread to the other calls: with
// two bulk jobs holding on and two threads, a plain job is still run, and the
// second bulk job waits until the first lets its thread go.
TEST(WorkerPool, BulkJobsNeverTakeTheLastThread) {
  server::WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstStarted, plainRan, secondStarted;
  std::atomic<bool> secondBegun{false};
  ASSERT_TRUE(pool.postBulk([&, released] {
    firstStarted.set_value();
    released.wait();
  }));
  firstStarted.get_future().wait();
  ASSERT_TRUE(pool.postBulk([&, released] {
    secondBegun = true;
    secondStarted.set_value();
    released.wait();
  }));
  ASSERT_TRUE(pool.post([&] { plainRan.set_value(); }));
  // Were the second bulk job given the free thread, the plain one would
  // wait for ever.
  EXPECT_EQ(plainRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(secondBegun) << "a bulk job took the thread kept for the others";
  release.set_value();
  EXPECT_EQ(secondStarted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  pool.stop();
}

// Queued plain jobs run before queued bulk jobs, whatever their order of
// arrival; bulk jobs run in their own order.
TEST(WorkerPool, PlainJobsGoBeforeWaitingBulkJobs) {
  server::WorkerPool pool(1);
  std::promise<void> release, started;
  std::mutex m;
  std::vector<std::string> order;
  auto record = [&](const char* name) {
    std::lock_guard lock(m);
    order.push_back(name);
  };
  ASSERT_TRUE(pool.post([&, f = release.get_future().share()] {
    started.set_value();
    f.wait();
  }));
  started.get_future().wait();
  std::promise<void> last;
  ASSERT_TRUE(pool.postBulk([&] { record("bulk 1"); }));
  ASSERT_TRUE(pool.post([&] { record("plain 1"); }));
  ASSERT_TRUE(pool.postBulk([&] {
    record("bulk 2");
    last.set_value();
  }));
  ASSERT_TRUE(pool.post([&] { record("plain 2"); }));
  release.set_value();
  ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<std::string>{"plain 1", "plain 2", "bulk 1", "bulk 2"}));
}

// A job run on the caller's thread: only on an idle pool, on that thread,
// and a job posted meanwhile still runs (after it, on a one-thread pool).
TEST(WorkerPool, ACallersJobRunsOnlyOnAnIdlePoolAndTakesAThreadsPlace) {
  server::WorkerPool pool(1);
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  ASSERT_TRUE(pool.runIfIdle([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, caller);

  // Busy pool: the caller's job is not taken.
  std::promise<void> release, started;
  ASSERT_TRUE(pool.post([&, f = release.get_future().share()] {
    started.set_value();
    f.wait();
  }));
  started.get_future().wait();
  bool ran = false;
  EXPECT_FALSE(pool.runIfIdle([&] { ran = true; }));
  EXPECT_FALSE(ran);
  release.set_value();

  // A job posted while the caller's runs goes once that ends.
  std::atomic<bool> callerDone{false}, sawCallerDone{false};
  std::promise<void> queuedRan;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pool.runIfIdle([&] {
    ASSERT_TRUE(pool.post([&] {
      sawCallerDone = callerDone.load();
      queuedRan.set_value();
    }));
    callerDone = true;
  })) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pool never became idle";
    std::this_thread::yield();
  }
  ASSERT_EQ(queuedRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the job queued behind the caller's never ran";
  EXPECT_TRUE(sawCallerDone) << "the pool ran a job beside the caller's";
  pool.stop();
}

TEST(LoginThrottle, WindowsGrowWithEachFailureAndAreCapped) {
  FakeClock clock;
  server::LoginThrottle::Policy p;
  p.firstWindow = std::chrono::milliseconds(1000);
  p.maxWindow = std::chrono::milliseconds(4000);
  p.now = [c = clock] { return c.base + std::chrono::milliseconds(*c.ms); };
  server::LoginThrottle t(p);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(t.allows("a", "op")) << i;
    t.failed("a", "op");
  }
  // After the free failures: 1 s, then 2 s, 4 s, and never more than 4 s.
  for (long long window : {1000, 2000, 4000, 4000}) {
    EXPECT_FALSE(t.allows("a", "op"));
    EXPECT_FALSE(t.allows("a", "other")) << "the address is held back";
    EXPECT_FALSE(t.allows("b", "op")) << "the operator is held back";
    EXPECT_TRUE(t.allows("b", "other"));
    clock.advance(window - 1);
    EXPECT_FALSE(t.allows("a", "other")) << window;
    clock.advance(1);
    EXPECT_TRUE(t.allows("a", "op")) << window;
    t.failed("a", "op");
  }
  // A success frees the operator, not the address.
  t.succeeded("op");
  EXPECT_TRUE(t.allows("b", "op"));
  EXPECT_FALSE(t.allows("a", "op"));
  // Counts are forgotten after a quiet while.
  clock.advance(p.forgetAfter.count() + 1);
  t.failed("a", "op");
  EXPECT_TRUE(t.allows("a", "op"));
}

TEST(ServerOptions, CommandLineOverridesTheEnvironment) {
  std::map<std::string, std::string> env = {{"BRV_DB", "sqlite:/data/env.sqlite"},
                                            {"BRV_LISTEN", "127.0.0.1:7000"},
                                            {"BRV_TLS_CERT", "/etc/c.pem"}};
  auto lookup = [&](const char* n) -> std::optional<std::string> {
    auto it = env.find(n);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto o = server::ServerOptions::parse({}, lookup);
  EXPECT_EQ(o.db.target, "/data/env.sqlite");
  EXPECT_EQ(o.listen.port, 7000);
  EXPECT_EQ(o.listen.tlsCert, "/etc/c.pem");
  EXPECT_EQ(o.passwordFile(), "/data/operator-password");

  o = server::ServerOptions::parse({"--db", "postgresql://u:pw@h/db", "--listen=[::1]:0", "--demo", "--threads", "8",
                                    "--idle-timeout", "5", "--demo-password-file", "/tmp/p"},
                                   lookup);
  EXPECT_EQ(o.db.dialect, server::Dialect::Postgres);
  EXPECT_EQ(o.listen.host, "::1");
  EXPECT_EQ(o.listen.port, 0);
  EXPECT_TRUE(o.demo);
  EXPECT_EQ(o.listen.threads, 8);
  EXPECT_EQ(o.listen.idleTimeout, std::chrono::seconds(5));
  EXPECT_EQ(o.passwordFile(), "/tmp/p");

  for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "nohost"},
                                       {"--listen", "h:x"},
                                       {"--threads", "0"},
                                       {"--bogus"},
                                       {"--db"}}) {
    EXPECT_THROW(server::ServerOptions::parse(bad, lookup), std::invalid_argument) << bad[0];
  }
}

TEST(DatabaseUrl, DisplayMasksPasswords) {
  EXPECT_EQ(server::DatabaseUrl::parse("postgresql://user:secret@host:5432/db").display(),
            "postgresql://user:***@host:5432/db");
  EXPECT_EQ(server::DatabaseUrl::parse("postgres://host/db?password=secret&sslmode=require").display(),
            "postgres://host/db?password=***&sslmode=require");
  EXPECT_EQ(server::DatabaseUrl::parse("/var/brv.sqlite").display(), "sqlite:/var/brv.sqlite");
  EXPECT_THROW(server::DatabaseUrl::parse("sqlite:"), std::invalid_argument);
}

TEST(PostgresPlaceholders, NumberedOutsideQuotedText) {
  EXPECT_EQ(server::PostgresDatabase::numberPlaceholders("SELECT ? , '?' , \"a?\" FROM T WHERE A = ? AND B IN (?,?)"),
            "SELECT $1 , '?' , \"a?\" FROM T WHERE A = $2 AND B IN ($3,$4)");
}

TEST(BranchCode, NormalisedToTheStoredForm) {
  const std::map<std::string, std::string> cases = {{"1", "0001"},  {" 12 ", "0012"}, {"0003", "0003"},
                                                    {"abc", "ABC"}, {"", ""},         {"12345", "12345"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(server::rdmCalcOrcaOper::normaliseBranch(in), out) << in;
}

// The ten methods are known, each classed as reader or writer as the worker
// threads need it (GetProdDesp by its operation); nothing else is known.
TEST(MethodTable, KnowsTheTenMethodsAndWhichOfThemWrite) {
  using Module = server::rdmCalcOrcaOper;
  struct Case {
    const char* method;
    const char* operation;  // GetProdDesp only
    bool writes;
  };
  const Case cases[] = {
      {"GetProdDesp", "GET", false},     {"GetProdDesp", "GET_CREATE", true}, {"GetProdDesp", "ATUALIZA", true},
      {"GetProdDesp", "REDEFINE", true}, {"GetProdDesp", "OUTRA", false},     {"SetProdDesp", "", true},
      {"setReplica", "", true},          {"getPesqFilial", "", false},        {"GetVersao", "", false},
      {"GetMaiorVersao", "", false},     {"GetFilialOrigem", "", false},      {"getVdFilialOigem", "", false},
      {"GetListaFilial", "", false},     {"GetReferencia", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.operation);
    const Module::Method* m = Module::findMethod(c.method);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Module::hasMethod(c.method));
    bool writes = m->writes == Module::Writes::Always;
    if (m->writes == Module::Writes::ByOperation) {
      ASSERT_NE(m->operationWrites, nullptr);
      EXPECT_EQ(m->operationArg, 6u);
      writes = m->operationWrites(c.operation);
    }
    EXPECT_EQ(writes, c.writes);
  }
  for (const char* unknown : {"getprodDesp", "login", "", "GetProdDesp ", "NoSuchMethod"}) {
    EXPECT_FALSE(Module::hasMethod(unknown)) << unknown;
    EXPECT_EQ(Module::findMethod(unknown), nullptr) << unknown;
  }
  // setReplica alone answers its refusals as errors.
  EXPECT_EQ(Module::findMethod("setReplica")->refusals, Module::Refusals::Error);
  EXPECT_EQ(Module::findMethod("SetProdDesp")->refusals, Module::Refusals::Envelope);
}

TEST(RowBuilder, CellsFollowTheFieldListWhateverTheOrderTheyAreSetIn) {
  using platform::data::FieldDef;
  using platform::data::FieldType;
  using platform::data::Variant;
  const std::vector<FieldDef> fields = {{"A", FieldType::String, 4},
                                        {"B", FieldType::Float, 0},
                                        {"C", FieldType::String, 1}};
  server::RowBuilder row(fields);
  auto first = row.set("C", Variant("x")).set("A", Variant("0001")).set("B", Variant(2.5)).take();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].toString(), "0001");
  EXPECT_EQ(first[1].toFloat(), 2.5);
  EXPECT_EQ(first[2].toString(), "x");
  EXPECT_EQ(row.position("B"), 1u);
  // The builder starts again after take(): a field set before does not carry over.
  row.set(row.position("A"), Variant("0002")).set("B", Variant(1.0));
  EXPECT_THROW(row.take(), std::logic_error);
  row.set("C", Variant("y"));
  auto second = row.take();
  EXPECT_EQ(second[0].toString(), "0002");
  EXPECT_EQ(second[2].toString(), "y");
  row.set("A", Variant("0003")).set("B", Variant(0.0));
  EXPECT_THROW(row.take(), std::logic_error);  // C left unset
  EXPECT_THROW(row.set("D", Variant("z")), std::logic_error);
  EXPECT_THROW(row.position("a"), std::logic_error);
}

TEST(CallLog, ClientTextsCannotForgeLines) {
  EXPECT_EQ(server::CallLog::sanitise("GetVersao\ncall method=login status=ok operator=x"),
            "GetVersao_call_method=login_status=ok_op...");
  EXPECT_EQ(server::CallLog::sanitise(""), "-");
  char* buf = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  {
    server::CallLog log(f);
    log.call("Get\rProd", "00\n42", 1.5, "0");
  }
  std::fclose(f);
  EXPECT_EQ(std::string(buf, size), "call method=Get_Prod operator=00_42 ms=1.50 status=0\n");
  std::free(buf);
}

TEST(DemoStart, PasswordFileIsPrivateAndARestartKeepsIt) {
  TestDatabase db(Backend::Sqlite);
  const std::string file = db.dir() + "/operator-password";
  std::vector<std::string> args = {"--db", db.url(), "--listen", "127.0.0.1:0", "--demo"};
  std::string first;
  {
    ServerProcess p(db.dir(), args);
    ASSERT_GT(p.port(60), 0) << p.log();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << "the password goes beside the database";
    EXPECT_EQ(st.st_mode & 0777, 0600);
    std::ifstream(file) >> first;
    EXPECT_GE(first.size(), 16u);
    LineClient c(p.port());
    EXPECT_TRUE(c.login(first));
    json v = c.value("getPesqFilial", {"T", "T"});
    EXPECT_EQ(rows(v[2]).size(), 12u) << "the demo operator's branches";
    EXPECT_EQ(p.log().find(first), std::string::npos) << "the password is not logged";
  }
  {
    ServerProcess p(db.dir(), args);
    ASSERT_GT(p.port(60), 0) << p.log();
    std::string again;
    std::ifstream(file) >> again;
    EXPECT_EQ(again, first) << "a filled database keeps its password";
    LineClient c(p.port());
    EXPECT_TRUE(c.login(first));
  }
  std::remove(file.c_str());
  {
    ServerProcess p(db.dir(), args);
    ASSERT_GT(p.port(60), 0) << p.log();
    std::string fresh;
    std::ifstream(file) >> fresh;
    EXPECT_NE(fresh, first) << "a lost password file gets a new password";
    LineClient c(p.port());
    EXPECT_TRUE(c.login(fresh));
  }
}

}  // namespace
}  // namespace servertest
