// The JSON-RPC client against a scripted server on loopback, and against a
// scripted transport for replies a well-behaved server never sends.

#include "platform/net/JsonRpcClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <thread>

#include "platform/data/PacketCodec.h"
#include "services/AppServer.h"
#include "tests/support/ScriptedServer.h"

namespace {

using nlohmann::json;
using platform::net::ConnectOptions;
using platform::net::JsonRpcClient;
using platform::net::NetError;
using platform::net::RpcError;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using tests::support::Envelope;
using tests::support::Reply;
using tests::support::ScriptedServer;
using tests::support::Variant;

// Exercises JsonRpcClient in two settings: the fixture's tests talk to a ScriptedServer over a
// real connection, and the JsonRpcClientWire tests use a ScriptedTransport that plays back lines
// from a shared log. Request ids start at 1 for each client and grow by one, so after a login the
// first call carries id 2 and the scripted reply has to carry it too. The tests separate errors
// that leave the connection usable from those that end it. The last part compares the request
// bytes of services::EncodeCall with those of the JSON document library. The options here bound a
// hanging loopback test to 5 s for connecting and 10 s for a read.
ConnectOptions FastOptions() {
  ConnectOptions o;
  o.connectTimeout = std::chrono::seconds(5);
  o.readTimeout = std::chrono::seconds(10);
  return o;
}

// GoogleTest builds a new fixture for each test, so logins, calls and connection counts start from
// nothing. The client is declared after the server and is therefore destroyed first, while the
// server still exists.
class JsonRpcClientTest : public testing::Test {
 protected:
  void ConnectAndLogin(ConnectOptions o = FastOptions()) {
    client.Connect(server.Host(), server.Port(), o);
    client.Login("brv10000.rdmCalcOrcaOper", "0042", "s3nha");
  }
  ScriptedServer server;
  JsonRpcClient client;
};

TEST_F(JsonRpcClientTest, LoginThenCallReturnsResult) {
  // The envelope travels as an array, so the client sees [0, "", 3] under "value".
  server.Answer("GetMaiorVersao", Reply::Value(Envelope(0, "", Variant(3))));
  client.Connect(server.Host(), server.Port(), FastOptions());
  json login = client.Login("brv10000.rdmCalcOrcaOper", "0042", "s3nha");
  EXPECT_EQ(login, (json{{"operator", "0042"}}));
  EXPECT_TRUE(client.Connected());

  json result = client.Call("GetMaiorVersao", json::array({"2009"}));
  EXPECT_EQ(result, (json{{"value", json::array({0, "", 3})}}));

  // Checks the server's own record, which shows what really arrived and not just what the client
  // returned.
  auto logins = server.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].server, "brv10000.rdmCalcOrcaOper");
  EXPECT_EQ(logins[0].operatorCode, "0042");
  EXPECT_EQ(logins[0].password, "s3nha");
  auto calls = server.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "GetMaiorVersao");
  EXPECT_EQ(calls[0].args, std::vector<Variant>{Variant("2009")});
}

TEST_F(JsonRpcClientTest, RpcErrorsCarryTheServersCodeAndMessageAndKeepTheConnection) {
  // An error reply is still a proper answer on a working connection. RpcError therefore must not
  // disconnect, and the later call has to succeed on the same connection, which the count of 1 at
  // the end confirms.
  server.Answer("GetVersao", Reply::Error(-32003, "Operador sem acesso à filial 0007"));
  server.Answer("GetMaiorVersao", Reply::Value(Variant(1)));
  ConnectAndLogin();
  try {
    client.Call("GetVersao", json::array());
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), -32003);
    EXPECT_STREQ(e.what(), "Operador sem acesso à filial 0007");
  }
  // A method nobody scripted is an error of the call, too.
  try {
    client.Call("setReplica", json::array());
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), RpcError::kMethodNotFound);
    EXPECT_THAT(e.what(), HasSubstr("método não roteirizado"));
  }
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Call("GetMaiorVersao", json::array())["value"], 1);
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(JsonRpcClientTest, CallBeforeLoginAndFailedLoginAreRefusedByTheServer) {
  // From here on the server accepts only the password "certa" for this operator.
  server.RequireLogin("0042", "certa");
  client.Connect(server.Host(), server.Port(), FastOptions());
  try {
    client.Call("GetMaiorVersao", json::array({"2009"}));
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), RpcError::kNotLoggedIn);
  }
  try {
    client.Login("brv10000.rdmCalcOrcaOper", "0042", "errada-123");
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), RpcError::kLoginFailed);
    // The rejected password must not turn up in the error text, which may be shown or logged.
    EXPECT_THAT(e.what(), Not(HasSubstr("errada-123")));
  }
  // No new Connect in between: a refused login leaves the client able to try again.
  EXPECT_NO_THROW(client.Login("brv10000.rdmCalcOrcaOper", "0042", "certa"));
}

TEST_F(JsonRpcClientTest, DroppedConnectionRaisesClearErrorAndNextCallReconnectsAndLogsIn) {
  // Counts the requests that reach the handler: the first drops the connection and the second is
  // answered.
  int n = 0;
  server.On("GetProdDesp",
            [&n](const std::vector<Variant>&) { return ++n == 1 ? Reply::Drop() : Reply::Value(Variant("ok")); });
  ConnectAndLogin();
  try {
    client.Call("GetProdDesp", json::array());
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectionLost);
    EXPECT_THAT(e.what(), StartsWith("Conexão com o servidor de aplicação perdida: "));
  }
  // The failed call is not repeated by the client itself, since the server may already have acted
  // on it; the error goes to the caller.
  EXPECT_FALSE(client.Connected());

  // The test calls neither Connect nor Login again, so the client has to do both from what it
  // remembers.
  EXPECT_EQ(client.Call("GetProdDesp", json::array())["value"], "ok");
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(server.ConnectionCount(), 2);
  auto logins = server.Logins();
  ASSERT_EQ(logins.size(), 2u);
  // The second login came over the second connection with the password first given to
  // ConnectAndLogin.
  EXPECT_EQ(logins[1].connection, 2);
  EXPECT_EQ(logins[1].password, "s3nha");
}

TEST_F(JsonRpcClientTest, ReadTimeOutClosesTheConnectionAndTheNextCallGoesThrough) {
  int n = 0;
  server.On("GetProdDesp",
            [&n](const std::vector<Variant>&) { return ++n == 1 ? Reply::NoAnswer() : Reply::Value(Variant(2)); });
  ConnectOptions o = FastOptions();
  // Short enough to expire quickly; the message below gives it in seconds with a decimal comma,
  // 300 ms as "0,3 s".
  o.readTimeout = std::chrono::milliseconds(300);
  ConnectAndLogin(o);
  auto start = std::chrono::steady_clock::now();
  try {
    client.Call("GetProdDesp", json::array());
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::TimedOut);
    EXPECT_STREQ(e.what(), "O servidor de aplicação não respondeu em 0,3 s; a conexão foi encerrada");
  }
  // Far below the 10 s of FastOptions, so passing shows that the 300 ms limit was the one applied.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(client.Connected());
  // The late reply of the first request cannot be taken for the second's.
  EXPECT_EQ(client.Call("GetProdDesp", json::array())["value"], 2);
  EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(JsonRpcClientTest, ServerClosingAnIdleConnectionIsNoticedBeforeTheNextCall) {
  // Both passes use the same server, whose connection count keeps growing, so the count is read
  // before each drop and compared with before + 1.
  for (bool notice : {false, true}) {
    SCOPED_TRACE(notice ? "with an error line first" : "plain close");
    server.Answer("GetMaiorVersao", Reply::Value(Variant(5)));
    ConnectAndLogin();
    ASSERT_EQ(client.Call("GetMaiorVersao", json::array())["value"], 5);
    const int before = server.ConnectionCount();
    server.DropConnections(notice);
    // The close reaches the client at some later moment, so this polls for up to 200 times 10 ms,
    // about 2 s, and stops as soon as it is noticed.
    for (int i = 0; i < 200 && client.Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(client.Connected());
    // Not a failure for the user: the request was never sent, so it is sent
    // on a new connection.
    EXPECT_EQ(client.Call("GetMaiorVersao", json::array())["value"], 5);
    EXPECT_EQ(server.ConnectionCount(), before + 1);
    // Lets the next pass begin with a fresh Connect and Login.
    client.Close();
  }
}

TEST_F(JsonRpcClientTest, ConnectFailuresNameTheServer) {
  int deadPort;
  {
    // The inner scope ends the server, which leaves a port number that was just in use and where
    // nothing should be listening.
    ScriptedServer gone;
    deadPort = gone.Port();
  }
  try {
    client.Connect("127.0.0.1", deadPort, FastOptions());
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectFailed);
    // Only the start of the message is fixed; what follows the colon is left open.
    EXPECT_THAT(e.what(), StartsWith("Não foi possível conectar ao servidor de aplicação em "
                                     "127.0.0.1:" +
                                     std::to_string(deadPort) + ": "));
  }
  EXPECT_FALSE(client.Connected());
  // A call after a failed Connect must fail with a NetError as well.
  EXPECT_THROW(client.Call("GetMaiorVersao", json::array()), NetError);
}

TEST_F(JsonRpcClientTest, ReplyLongerThanTheLimitBreaksTheConnection) {
  server.Answer("GetProdDesp", Reply::Value(Variant(std::string(5000, 'x'))));
  ConnectOptions o = FastOptions();
  // The login reply still fits into 1000 bytes, while the 5000 characters of the scripted value do
  // not.
  o.maxLineBytes = 1000;
  ConnectAndLogin(o);
  try {
    client.Call("GetProdDesp", json::array());
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectionLost);
    EXPECT_THAT(e.what(), HasSubstr("limite de 1000 bytes"));
  }
  // The connection has to go, because the unread rest of the long line would otherwise be taken
  // for the next reply.
  EXPECT_FALSE(client.Connected());
}

TEST_F(JsonRpcClientTest, TextThatIsNotUtf8IsRefusedBeforeSending) {
  ConnectAndLogin();
  try {
    // The byte 0xff never occurs in UTF-8. The literal is split because the b would otherwise be
    // read as another hex digit of the escape.
    client.Call("GetProdDesp", json::array({std::string("a\xff"
                                                        "b")}));
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::InvalidRequest);
  }
  // Nothing was sent, so the connection is still in step and stays open.
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(server.Calls().empty());
}

// A transport that records what is sent and plays back scripted lines.
class ScriptedTransport : public platform::net::Transport {
 public:
  // Shared by the test, the connector and each transport, so a test can read what was sent even
  // after the client is gone.
  struct Log {
    std::vector<std::string> sent;
    std::deque<std::string> toRead;
    int connects = 0;
    bool closed = false;
  };
  explicit ScriptedTransport(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void SendLine(const std::string& line) override { log_->sent.push_back(line); }
  // Plays the lines in order. When none is left it raises ConnectionLost, as if the server had
  // gone, so a test that scripts too few lines fails and does not hang.
  std::string ReadLine() override {
    if (log_->toRead.empty())
      throw NetError(NetError::Kind::ConnectionLost, "Conexão com o servidor de aplicação perdida: fim");
    std::string s = log_->toRead.front();
    log_->toRead.pop_front();
    return s;
  }
  // Close and Stale share one flag: a closed transport reports itself stale.
  bool Stale() override { return log_->closed; }
  void Close() override { log_->closed = true; }

  // Each connect makes a new transport over the same log, so sent and toRead carry on across
  // reconnects. The lambda holds its own reference to the log.
  static platform::net::Connector ConnectorFor(std::shared_ptr<Log> log) {
    return [log](const std::string&, int, const ConnectOptions&) {
      ++log->connects;
      // Without this reset, a transport made after a Close would be stale from the start.
      log->closed = false;
      return std::make_unique<ScriptedTransport>(log);
    };
  }

 private:
  std::shared_ptr<Log> log_;
};

TEST(JsonRpcClientWire, RequestsAreOneLineEachWithIncreasingIds) {
  auto log = std::make_shared<ScriptedTransport::Log>();
  // The ids must be those the client will use: 1 for the login and 2 for the call.
  log->toRead = {R"({"jsonrpc":"2.0","id":1,"result":{"operator":"0042"}})",
                 R"({"jsonrpc":"2.0","id":2,"result":{"value":null}})"};
  JsonRpcClient client(ScriptedTransport::ConnectorFor(log));
  client.Connect("h", 1, ConnectOptions{});
  client.Login("brv10000.rdmCalcOrcaOper", "0042", "pw");
  client.Call("GetVersao", json::array({"2009", {{"ref", "3"}}, "a\nb"}));
  ASSERT_EQ(log->sent.size(), 2u);
  // Parsed before comparing, so the order of members does not matter here; the exact bytes are
  // checked further down.
  EXPECT_EQ(json::parse(log->sent[0]),
            json::parse(R"({"jsonrpc":"2.0","id":1,"method":"login","params":)"
                        R"({"server":"brv10000.rdmCalcOrcaOper","operator":"0042","password":"pw"}})"));
  EXPECT_EQ(json::parse(log->sent[1]), json::parse(R"({"jsonrpc":"2.0","id":2,"method":"GetVersao",)"
                                                   R"("params":["2009",{"ref":"3"},"a\nb"]})"));
  // A line break ends a request on the wire, so the one inside "a\nb" has to go out escaped.
  for (const auto& line : log->sent) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(JsonRpcClientWire, RepliesThatAreNotRepliesDisconnect) {
  struct Case {
    const char* name;
    const char* line;
  };
  // The call has id 2, so the reply with id 7 is refused even though it is well formed.
  const Case cases[] = {
      {"not JSON", "{\"jsonrpc\":\"2.0\",\"id\":2,"},
      {"not an object", "[1,2]"},
      {"another request's id", R"({"jsonrpc":"2.0","id":7,"result":{"value":1}})"},
      {"no result", R"({"jsonrpc":"2.0","id":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<ScriptedTransport::Log>();
    // The first line satisfies the login; the case's line then answers the call.
    log->toRead = {R"({"jsonrpc":"2.0","id":1,"result":{}})", c.line};
    JsonRpcClient client(ScriptedTransport::ConnectorFor(log));
    client.Connect("h", 1, ConnectOptions{});
    client.Login("s", "o", "p");
    try {
      client.Call("GetVersao", json::array());
      // FAIL would return from the test, while ADD_FAILURE lets the remaining cases run.
      ADD_FAILURE() << "no error raised";
    } catch (const NetError& e) {
      EXPECT_EQ(e.kind(), NetError::Kind::InvalidReply);
      EXPECT_THAT(e.what(), StartsWith("Resposta inválida do servidor de aplicação"));
    }
    // After such a line the client cannot tell which reply belongs to which request, so it gives
    // the connection up.
    EXPECT_FALSE(client.Connected());
  }
}

TEST(JsonRpcClientWire, ErrorWithoutIdIsRaisedAsTheServerWroteIt) {
  auto log = std::make_shared<ScriptedTransport::Log>();
  // JSON-RPC uses a null id when the server could not read the id of the request. The client must
  // accept it as the answer to the pending call and raise RpcError, not the NetError for a foreign
  // id.
  log->toRead = {R"({"jsonrpc":"2.0","id":1,"result":{}})",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"linha inválida"}})"};
  JsonRpcClient client(ScriptedTransport::ConnectorFor(log));
  client.Connect("h", 1, ConnectOptions{});
  client.Login("s", "o", "p");
  try {
    client.Call("GetVersao", json::array());
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), -32700);
    EXPECT_STREQ(e.what(), "linha inválida");
  }
}

}  // namespace

namespace {

// A logged-in client over a scripted transport whose next line is `line`.
std::unique_ptr<JsonRpcClient> ClientAnswering(const std::string& line) {
  // The client's connector keeps the log alive after this function returns. The line has to carry
  // id 2, because the login has used 1.
  auto log = std::make_shared<ScriptedTransport::Log>();
  log->toRead = {R"({"jsonrpc":"2.0","id":1,"result":{}})", line};
  auto client = std::make_unique<JsonRpcClient>(ScriptedTransport::ConnectorFor(log));
  client->Connect("h", 1, ConnectOptions{});
  client->Login("s", "o", "p");
  return client;
}

}  // namespace

TEST(JsonRpcClientWire, CallValueDecodesTheValueAndTheRefsOfTheReply) {
  // The refs stand before the value, and "1" before "0", to show that neither order is assumed.
  auto client =
      ClientAnswering(R"({"id":2,"jsonrpc":"2.0","result":{"refs":{"1":"x","0":{"datetime":"2009-01-31T00:00:00"}},)"
                      R"("value":[0,"",{"packet":{"fields":[{"name":"V","type":"float"}],"rows":[[1],[2.5]]}}]}})");
  auto r = client->CallValue("GetVersao", json::array());
  ASSERT_TRUE(r.hasValue);
  EXPECT_EQ(r.value[0], tests::support::Variant(0));
  // The wire has a plain 1, but the field is a float, so the decoded value is 1.0.
  EXPECT_EQ(r.value[2].asPacket().rows[0][0], tests::support::Variant(1.0));
  ASSERT_EQ(r.refs.size(), 2u);
  // The refs keep the order of the reply and are not sorted by key, so the date under "0" comes
  // second.
  EXPECT_EQ(r.refs[0].first, "1");
  EXPECT_EQ(r.refs[1].second, tests::support::Variant(platform::data::DateTime{2009, 1, 31, 0, 0, 0}));
  EXPECT_TRUE(client->Connected());
}

TEST(JsonRpcClientWire, CallValueRefusesCutMalformedAndTooDeepRepliesSayingWhere) {
  struct Case {
    const char* name;
    std::string line;
    const char* expect;
  };
  // The byte position counts from 0: in the malformed line, byte 45 is the 1 that follows "[0 "
  // where a comma or bracket was due. The too deep case nests 100 arrays, which is past what the
  // reader accepts.
  const Case cases[] = {
      {"cut", R"({"id":2,"jsonrpc":"2.0","result":{"value":[0,"",[1,)", "texto cortado"},
      {"malformed", R"({"id":2,"jsonrpc":"2.0","result":{"value":[0 1]}})", "byte 45: esperado ',' ou ']'"},
      {"too deep", R"({"id":2,"result":{"value":)" + std::string(100, '[') + std::string(100, ']') + "}}",
       "aninhamento"},
      {"another request's id", R"({"id":7,"jsonrpc":"2.0","result":{"value":1}})", "fora de ordem"},
      {"no result", R"({"id":2,"jsonrpc":"2.0"})", "sem resultado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = ClientAnswering(c.line);
    try {
      client->CallValue("GetVersao", json::array());
      ADD_FAILURE() << "no error raised";
    } catch (const NetError& e) {
      EXPECT_EQ(e.kind(), NetError::Kind::InvalidReply);
      EXPECT_THAT(e.what(), HasSubstr(c.expect));
    }
    EXPECT_FALSE(client->Connected());
  }
}

TEST(JsonRpcClientWire, CallValueKeepsTheConnectionWhenOnlyTheValueIsWrong) {
  // The line is valid JSON with the right id, but "00001" has 5 characters in a field of size 4.
  auto client = ClientAnswering(R"({"id":2,"jsonrpc":"2.0","result":{"value":{"packet":)"
                                R"({"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["00001"]]}}}})");
  try {
    client->CallValue("GetVersao", json::array());
    ADD_FAILURE() << "no error raised";
  } catch (const platform::data::PacketError& e) {
    EXPECT_THAT(e.what(), HasSubstr("linha 0, campo CDFILIAL: texto com mais de 4 caracteres"));
  }
  // The whole reply was read and matched its request, so only the value is refused and the next
  // call can use the same connection.
  EXPECT_TRUE(client->Connected());
}

namespace {

using platform::data::DeltaRow;
using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Packet;
using services::CallArg;

// The request lines a client sends for the calls of `send`, read back from
// a scripted transport that answers with a null value for each of `ids`.
std::vector<std::string> SentLines(std::vector<int> ids, const std::function<void(JsonRpcClient&)>& send) {
  // There is no login here, so the first call has id 1. The ids given must be those of the
  // requests that will really be sent, or the client refuses the reply.
  auto log = std::make_shared<ScriptedTransport::Log>();
  for (int id : ids)
    log->toRead.push_back(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"value":null}})");
  JsonRpcClient client(ScriptedTransport::ConnectorFor(log));
  client.Connect("h", 1, ConnectOptions{});
  // An exception from send passes through to the caller, which the EXPECT_THROW checks below
  // depend on.
  send(client);
  return log->sent;
}

// The request as it was made before the writer wrote it: JSON documents of
// the arguments and of the save, dumped by the document library.
JsonRpcClient::CallResult CallWithDocuments(JsonRpcClient& client, const std::string& method,
                                            const std::vector<CallArg>& args, const services::SaveOptions* save) {
  json params = json::array();
  for (const auto& a : args) {
    json v = platform::data::variantToJson(a.Value());
    // An argument by reference is wrapped as an object with the single member "ref"; the others go
    // in as they are.
    params.push_back(a.ByRef() ? json{{"ref", std::move(v)}} : std::move(v));
  }
  // Stays null without a save, so no extra member is passed on.
  json members;
  if (save) {
    json member = {{platform::protocol::kSaveIdMember, save->id}};
    // A null loaded value leaves the member out altogether and is not written as null.
    if (!save->loaded.isNull())
      member[platform::protocol::kSaveLoadedMember] = platform::data::variantToJson(save->loaded);
    members[platform::protocol::kSaveMember] = std::move(member);
  }
  return client.CallValue(method, params, members);
}

// Builds rows that cover five field types. Row a fills each field, with quotes, a tab and a
// backslash in its text. Row b has nulls, an integer 7 in a float field and an empty string, which
// must stay distinct from null.
Packet SamplePacket(bool delta) {
  Packet p;
  p.fields = {{"CDFILIAL", FieldType::String, 4},  {"NRANO", FieldType::Integer, 0},
              {"VRJAN", FieldType::Float, 0},      {"ATIVO", FieldType::Boolean, 0},
              {"DTALTER", FieldType::DateTime, 0}, {"NMPRODUTO", FieldType::String, 40}};
  const platform::data::Row a = {Variant("0001"),
                                 Variant(std::int64_t{2026}),
                                 Variant(1234.5),
                                 Variant(true),
                                 Variant(platform::data::DateTime::fromIso("2026-01-31T10:20:30")),
                                 Variant("Ração \"especial\"\t\\ 1/2")};
  const platform::data::Row b = {Variant("0002"), Variant(), Variant(std::int64_t{7}),
                                 Variant(false),  Variant(), Variant("")};
  if (!delta) {
    p.rows = platform::data::PacketRows({a, b});
    return p;
  }
  // One change of each kind: the update has both rows, the delete only the old one and the insert
  // only the new one.
  p.isDelta = true;
  p.delta = {DeltaRow{DeltaRow::Op::Update, a, b}, DeltaRow{DeltaRow::Op::Delete, b, {}},
             DeltaRow{DeltaRow::Op::Insert, {}, a}};
  return p;
}

// What the client writes itself is byte for byte what the document library
// wrote: the other programs on the wire and the played-back server tests
// read these lines exactly.
TEST(JsonRpcClientWire, WrittenRequestsAreTheBytesOfTheDocumentForm) {
  // CallArg::Ref is given this variable, so it is declared ahead of the cases and outlives the
  // calls made with them.
  std::string byRef = "12";
  // Values where number formatting tends to differ: negative zero, whole numbers, sizes around the
  // switch to exponents, the smallest positive double, and NaN and infinity, which JSON has no
  // notation for.
  const double floats[] = {0.0,
                           -0.0,
                           0.1,
                           3.0,
                           1e20,
                           1e21,
                           1e-7,
                           123456789.125,
                           999999999.0,
                           1e300,
                           5e-324,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  Variant::ArrayType floatList;
  for (double d : floats) floatList.push_back(Variant(d));
  struct Case {
    const char* name;
    std::string method;
    std::vector<CallArg> args;
    std::optional<services::SaveOptions> save;
  };
  std::vector<Case> cases;
  cases.push_back({"no arguments", "GetMaiorVersao", {}, std::nullopt});
  // The largest 64-bit integer would lose digits if it were written by way of a double.
  cases.push_back(
      {"scalars",
       "GetVersao",
       {CallArg("2026"), CallArg(std::int64_t{-5}), CallArg(std::numeric_limits<std::int64_t>::max()), CallArg(true),
        CallArg(Variant()), CallArg(Variant(platform::data::DateTime::fromIso("2009-01-31T00:00:00")))},
       std::nullopt});
  // Covers the short escapes, control characters without one, 0x7f, and characters of two, three
  // and four bytes in UTF-8.
  cases.push_back({"text with escapes and accents",
                   "GetProdDesp",
                   {CallArg(std::string("Orçamento \"a\"\\b\n\t\r\b\f\x01\x1f\x7f €😀"))},
                   std::nullopt});
  cases.push_back({"floats", "GetProdDesp", {CallArg(Variant(floatList))}, std::nullopt});
  cases.push_back(
      {"by reference and nested arrays",
       "GetVersao",
       {CallArg::Ref(byRef), CallArg(Variant(Variant::ArrayType{Variant(Variant::ArrayType{}), Variant("x")}))},
       std::nullopt});
  cases.push_back({"plain packet", "SetReplica", {CallArg(Variant(SamplePacket(false)))}, std::nullopt});
  cases.push_back({"save with its delta",
                   "SetProdDesp",
                   {CallArg("S"), CallArg(Variant(SamplePacket(true)))},
                   services::SaveOptions{"0123456789abcdef0123456789abcdef", Variant(SamplePacket(true))}});
  cases.push_back(
      {"save without loaded rows", "SetProdDesp", {CallArg("D")}, services::SaveOptions{"save-id_1", Variant()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Points into the case, which lives through both calls; null means that the call carries no
    // save.
    const services::SaveOptions* save = c.save ? &*c.save : nullptr;
    // Each form gets a client of its own, so both requests have id 1 and can be compared whole.
    const auto before =
        SentLines({1}, [&](JsonRpcClient& client) { CallWithDocuments(client, c.method, c.args, save); });
    const auto after = SentLines({1}, [&](JsonRpcClient& client) {
      client.CallValue(c.method, services::EncodeCall(c.args, save));
    });
    // Makes sure that a request was sent at all, as two empty lists would also be equal.
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(after, before);
  }
  // The login, against the document the client dumped for it.
  const std::string server = "brv10000.rdmCalcOrcaOper", op = "Operação", password = "p\"w\\ \x01é";
  const auto login = SentLines({1}, [&](JsonRpcClient& client) { client.Login(server, op, password); });
  // The order written here does not matter: the library keeps object members sorted by name, so
  // the dump begins with "id".
  const json document{{"jsonrpc", "2.0"},
                      {"id", 1},
                      {"method", "login"},
                      {"params", {{"server", server}, {"operator", op}, {"password", password}}}};
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0], document.dump());
}

// Text that is not UTF-8 anywhere in a call is refused before anything is
// sent, and the refused call uses up its id, on both forms alike.
TEST(JsonRpcClientWire, WrittenRequestsRefuseTextThatIsNotUtf8) {
  Packet bad = SamplePacket(true);
  // Hides the bad byte deep inside the delta, in the new text of NMPRODUTO, field 5 of the updated
  // row.
  bad.delta[0].newValues[5] = Variant(std::string("a\xff"));
  // Three ways to break UTF-8: a lead byte with nothing after it, the encoded surrogate U+D800,
  // and the byte 0xff inside a packet.
  const std::vector<std::vector<CallArg>> badArgs = {{CallArg(std::string("a\xc3"))},
                                                     {CallArg(Variant(Variant::ArrayType{Variant("\xed\xa0\x80")}))},
                                                     {CallArg(Variant(bad))}};
  for (const auto& args : badArgs) {
    for (bool written : {false, true}) {
      SCOPED_TRACE(written ? "written" : "document");
      // The reply is scripted for id 2 because the refused call has used up id 1.
      const auto sent = SentLines({2}, [&](JsonRpcClient& client) {
        try {
          if (written) client.CallValue("GetProdDesp", services::EncodeCall(args, nullptr));
          else CallWithDocuments(client, "GetProdDesp", args, nullptr);
          ADD_FAILURE() << "no error raised";
        } catch (const NetError& e) {
          EXPECT_EQ(e.kind(), NetError::Kind::InvalidRequest);
        }
        // A good call on the same client shows which id comes next and that the refusal did no
        // lasting harm.
        client.CallValue("GetVersao", services::EncodeCall({}, nullptr));
      });
      // Exactly one line was sent, so nothing of the refused request went out.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], R"({"id":2,"jsonrpc":"2.0","method":"GetVersao","params":[]})");
    }
  }
  // The same rule holds for the login, and below for the save's id and the method name. The
  // exception comes before a reply is read, so the scripted one stays unused.
  EXPECT_THROW(SentLines({1}, [&](JsonRpcClient& client) { client.Login("s", "o", "p\xff"); }), NetError);
  const services::SaveOptions badSave{"id\xff", Variant()};
  EXPECT_THROW(SentLines({1},
                         [&](JsonRpcClient& client) {
                           client.CallValue("SetProdDesp", services::EncodeCall({}, &badSave));
                         }),
               NetError);
  EXPECT_THROW(
      SentLines({1}, [&](JsonRpcClient& client) { client.CallValue("Get\xff", services::EncodeCall({}, nullptr)); }),
      NetError);
}

}  // namespace
