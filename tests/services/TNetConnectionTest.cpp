// The connection component and late-bound calls against a scripted server.

#include "services/TNetConnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/data/Packet.h"
#include "platform/net/NetError.h"
#include "platform/net/RpcError.h"
#include "services/CheckResultServ.h"
#include "services/ServerError.h"
#include "services/Settings.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"

namespace {

using platform::net::NetError;
using platform::net::RpcError;
using services::CheckResultServ;
using services::ref;
using services::ServerError;
using services::TNetConnection;
using services::val;
using testing::ElementsAre;
using testing::StartsWith;
using tests::support::Envelope;
using tests::support::Reply;
using tests::support::ScopedServerSettings;
using tests::support::ScriptedServer;
using tests::support::Variant;

// Member order matters: settings is built from server, and net is declared after both, so it is
// destroyed first, while the server and the settings it uses still exist.
class TNetConnectionTest : public testing::Test {
 protected:
  TNetConnectionTest() {
    net.Name = "netProdTpDesp";
    net.ServerName = "brv10000.rdmCalcOrcaOper";
    // The flag is off, yet the tests below still expect Open and Call to throw when they fail.
    net.ThrowException = false;
    // Counts the attempts to connect and checks that the event fires while the component is still
    // closed. A test that assigns its own handler loses this count.
    net.OnBeforeConnect = [this](TNetConnection& c) {
      ++beforeConnect;
      EXPECT_EQ(&c, &net);
      EXPECT_FALSE(c.Connected());
    };
  }
  ScriptedServer server;
  ScopedServerSettings settings{server, "0042", "s3nha-do-arquivo"};
  TNetConnection net;
  int beforeConnect = 0;
};

TEST_F(TNetConnectionTest, OpenLogsInWithTheSettingsOperatorAndPasswordFile) {
  net.Open();
  EXPECT_TRUE(net.Connected());
  EXPECT_EQ(beforeConnect, 1);
  auto logins = server.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].server, "brv10000.rdmCalcOrcaOper");
  EXPECT_EQ(logins[0].operatorCode, "0042");
  EXPECT_EQ(logins[0].password, "s3nha-do-arquivo");

  net.Open();  // already open: nothing happens
  net.SetConnected(true);
  EXPECT_EQ(beforeConnect, 1);
  // The server's own count shows that neither the second Open nor SetConnected(true) made a new
  // socket.
  EXPECT_EQ(server.ConnectionCount(), 1);

  net.SetConnected(false);
  EXPECT_FALSE(net.Connected());
  net.Close();  // closing twice is harmless
  net.SetConnected(true);
  // Reopening after a close goes through the event again, so a handler can set the host and port
  // for each new connection.
  EXPECT_EQ(beforeConnect, 2);
  EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(TNetConnectionTest, HostAndPortSetByTheBeforeConnectEventAreUsed) {
  // Settings point at a port where nobody listens; the event corrects it.
  int deadPort;
  {
    // The server lives only for this block: it gets a real port and then goes away, which leaves a
    // port number with no listener.
    ScriptedServer gone;
    deadPort = gone.Port();
  }
  services::Settings::Instance().SetPort(deadPort);
  // Replaces the fixture's handler. What it writes to Host and Port must win over the dead port in
  // the settings, so the component has to read them after the event returns.
  net.OnBeforeConnect = [this](TNetConnection& c) {
    c.Host = server.Host();
    c.Port = server.Port();
  };
  net.Open();
  EXPECT_TRUE(net.Connected());
}

TEST_F(TNetConnectionTest, FailedLoginLeavesTheConnectionClosed) {
  // The server now wants "outra" while the settings still send "s3nha-do-arquivo", so the socket
  // connects and only the login fails.
  server.RequireLogin("0042", "outra");
  try {
    net.Open();
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), RpcError::kLoginFailed);
  }
  EXPECT_FALSE(net.Connected());
}

TEST_F(TNetConnectionTest, CallOpensTheConnectionAndSendsValuesAndReferences) {
  server.On("GetProdDesp", [](const std::vector<Variant>& args) {
    EXPECT_EQ(args.size(), 4u);
    return Reply::Value(Envelope(0, "", Variant("payload")));
  });
  std::string stNRANOORCAOP = "2009";
  Variant version(3);
  // There is no Open before this, so the call itself has to connect, which the event count of 1
  // confirms. The four arguments cover a string and a variant by reference, a wrapped value and a
  // bare literal.
  Variant reply =
      net.AppServer().Call("GetProdDesp", {ref(stNRANOORCAOP), ref(version), val(std::string("0001")), "GET_CREATE"});
  EXPECT_TRUE(net.Connected());
  EXPECT_EQ(beforeConnect, 1);
  // The reply is still the whole envelope; CheckResultServ takes the payload out when the status
  // is 0.
  EXPECT_EQ(CheckResultServ(reply, true, 0), Variant("payload"));
  // Nothing written back: the variables keep their values.
  EXPECT_EQ(stNRANOORCAOP, "2009");
  EXPECT_EQ(version, Variant(3));

  auto calls = server.Calls("GetProdDesp");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, ElementsAre(Variant("2009"), Variant(3), Variant("0001"), Variant("GET_CREATE")));
  // One flag per argument, in the order of the call: only those wrapped in ref() are marked as
  // references.
  EXPECT_THAT(calls[0].byRef, ElementsAre(true, true, false, false));
}

TEST_F(TNetConnectionTest, ValuesWrittenBackReplaceTheCallersVariables) {
  // Write-backs are addressed by argument index. Index 2 names an argument passed by value and
  // index 9 lies beyond the three arguments sent; both must be ignored without an error.
  server.On("GetVersao", [](const std::vector<Variant>&) {
    return Reply::Value(Envelope(0, "", Variant()))
        .WithRef(0, Variant(2010))    // into a string: its string form
        .WithRef(1, Variant(4.5))     // into a variant: the variant itself
        .WithRef(2, Variant("nope"))  // by value: nowhere to go
        .WithRef(9, Variant("nope"));
  });
  std::string year = "2009";
  Variant version("3");
  std::string branch = "0001";
  net.AppServer().Call("GetVersao", {ref(year), ref(version), branch});
  // The server sent the number 2010, which is converted because the target is a string.
  EXPECT_EQ(year, "2010");
  EXPECT_EQ(version, Variant(4.5));
  EXPECT_EQ(branch, "0001");
}

TEST_F(TNetConnectionTest, RejectedEnvelopesRaiseTheServersMessage) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {1, "Item do orçamento encerrado: alteração não permitida"},
      {2, "Registro alterado por outro usuário. Recarregue os dados."},
      {3, "Operador 0042 sem acesso à filial 0007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.Answer("SetProdDesp", Reply::Refused(c.status, c.message));
    // The call stands outside the try because a refused envelope is an ordinary reply to it. The
    // error comes from CheckResultServ, which turns the status and message into a ServerError.
    Variant reply = net.AppServer().Call("SetProdDesp", {" ", Variant(), "N"});
    try {
      CheckResultServ(reply, true, 0);
      ADD_FAILURE() << "no error raised";
    } catch (const ServerError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Status(), c.status);
    }
  }
}

TEST_F(TNetConnectionTest, DroppedConnectionRaisesThenTheNextCallReconnectsThroughTheEvent) {
  int n = 0;
  // The first request is dropped without a reply and later ones get 7, so n tells how many times
  // the server received the method.
  server.On("setReplica", [&n](const std::vector<Variant>&) {
    return ++n == 1 ? Reply::Drop() : Reply::Value(Envelope(0, "", Variant(7)));
  });
  net.Open();
  const std::vector<services::CallArg> args = {"0001", "0009", "REPLICAR", "2009", "3", "12", "0042"};
  try {
    net.AppServer().Call("setReplica", args);
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_THAT(e.what(), StartsWith("Conexão com o servidor de aplicação perdida: "));
  }
  // A call that may have changed something is not sent again by itself.
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(net.Connected());
  EXPECT_EQ(beforeConnect, 1);

  // No Open is needed: the call finds the component closed and connects again, which fires the
  // event and logs in a second time.
  Variant reply = net.AppServer().Call("setReplica", args);
  EXPECT_EQ(CheckResultServ(reply), Variant(7));
  EXPECT_EQ(beforeConnect, 2);
  EXPECT_EQ(server.ConnectionCount(), 2);
  ASSERT_EQ(server.Logins().size(), 2u);
  EXPECT_EQ(server.Logins()[1].password, "s3nha-do-arquivo");
}

// A read whose connection is lost before its reply (the server closed an
// idle connection, restarted, or a proxy cut it) is answered on a new one;
// the other operations of the product load are not sent again.
TEST_F(TNetConnectionTest, AReadWhoseConnectionIsLostIsSentOnceMoreOnANewConnection) {
  struct Case {
    const char* method;
    std::vector<services::CallArg> args;
    bool sentAgain;
  };
  // For GetProdDesp the last argument decides: "GET" may be repeated, while "REDEFINE" and
  // "GET_CREATE" may not, although the method is the same.
  const std::vector<Case> cases = {
      {"GetMaiorVersao", {"2009"}, true},
      {"GetListaFilial", {"0042", "T"}, true},
      {"GetProdDesp", {"2009", "3", "0001", "", "1", "001", "GET"}, true},
      {"GetProdDesp", {"2009", "3", "0001", "", "1", "001", "REDEFINE"}, false},
      {"GetProdDesp", {"2009", "3", "0001", "", "1", "001", "GET_CREATE"}, false},
  };
  for (const Case& c : cases) {
    int n = 0;
    server.On(c.method, [&n](const std::vector<Variant>&) {
      return ++n == 1 ? Reply::Drop() : Reply::Value(Envelope(0, "", Variant(7)));
    });
    net.Open();
    // Taken after Open because net is carried from case to case. A case that is not sent again
    // leaves it closed, so the next Open adds a connection that must not be counted as the
    // retry's.
    const int connections = server.ConnectionCount();
    if (c.sentAgain) {
      EXPECT_EQ(CheckResultServ(net.AppServer().Call(c.method, c.args)), Variant(7)) << c.method;
      EXPECT_EQ(server.ConnectionCount(), connections + 1) << c.method;
      EXPECT_TRUE(net.Connected()) << c.method;
    } else {
      // Index 6 is valid because the cases that are not sent again all have seven arguments; a
      // shorter one added with sentAgain false would need another label.
      EXPECT_THROW(net.AppServer().Call(c.method, c.args), NetError) << c.args[6].Value().toString();
      EXPECT_FALSE(net.Connected());
    }
    // Two requests mean one retry and no more; one request means the error went straight to the
    // caller.
    EXPECT_EQ(n, c.sentAgain ? 2 : 1) << c.method;
  }
}

TEST_F(TNetConnectionTest, JsonRpcErrorsOfACallReachTheCaller) {
  server.Answer("setReplica", Reply::Error(-32003, "Acesso negado à filial 0009"));
  try {
    net.AppServer().Call("setReplica", {"0001", "0009", "REPLICAR", "2009", "3", "12", "0042"});
    FAIL() << "no error raised";
  } catch (const RpcError& e) {
    EXPECT_EQ(e.code(), -32003);
    EXPECT_STREQ(e.what(), "Acesso negado à filial 0009");
  }
  // An error reply is still a complete answer, so the connection stays open, unlike after a
  // dropped one.
  EXPECT_TRUE(net.Connected());
}

TEST_F(TNetConnectionTest, CallObserverSeesEachCallBeforeItIsSent) {
  std::vector<std::string> seen;
  services::SetCallObserver([&](const std::string& method, const Variant& args) {
    // The server's call count is read inside the observer: "sent=0" shows that the request had not
    // reached it yet.
    seen.push_back(method + " " + args.debugString() + " sent=" + std::to_string(server.Calls().size()));
  });
  server.Answer("GetVersao", Reply::Accepted());
  std::string year = "2009";
  net.AppServer().Call("GetVersao", {ref(year), 0, "T"});
  // The observer holds references to locals of this test, so it has to be removed before they go
  // out of scope. The call after it also shows that nothing more is recorded.
  services::SetCallObserver(nullptr);
  net.AppServer().Call("GetVersao", {ref(year), 0, "T"});
  EXPECT_THAT(seen, ElementsAre(R"(GetVersao ["2009",0,"T"] sent=0)"));
}

TEST_F(TNetConnectionTest, AReplyOverTheLimitIsRefusedNamingTheSetting) {
  server.Answer("GetProdDesp", Reply::Value(Envelope(0, "", Variant(std::string(5000, 'x')))));
  ::setenv("BRV_MAX_REPLY_BYTES", "2000", 1);
  try {
    net.AppServer().Call("GetProdDesp", {"2009"});
    ADD_FAILURE() << "no error raised";
  } catch (const NetError& e) {
    // An oversized reply counts as a lost connection, and the component closes; the next call
    // therefore works on a new connection.
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectionLost);
    EXPECT_THAT(e.what(), testing::HasSubstr("resposta maior que o limite de 2000 bytes (BRV_MAX_REPLY_BYTES)"));
  }
  ::unsetenv("BRV_MAX_REPLY_BYTES");
  EXPECT_FALSE(net.Connected());
  // Under the limit the same reply arrives.
  EXPECT_EQ(CheckResultServ(net.AppServer().Call("GetProdDesp", {"2009"}), true, 0), Variant(std::string(5000, 'x')));
}

TEST_F(TNetConnectionTest, UnreadablePasswordFileFailsBeforeConnecting) {
  services::Settings::Instance().SetPasswordFile(settings.PasswordFile() + ".missing");
  EXPECT_THROW(net.Open(), services::SettingsError);
  EXPECT_FALSE(net.Connected());
  // The password file is read before a socket is opened, so the server sees no connection at all.
  EXPECT_EQ(server.ConnectionCount(), 0);
}

}  // namespace

namespace {

// A transport that answers every request with one fixed reply line.
class FixedReplyTransport : public platform::net::Transport {
 public:
  explicit FixedReplyTransport(std::string result) : result_(std::move(result)) {}
  // Keeps the request's id so that ReadLine can answer with the same one.
  void SendLine(const std::string& line) override { id_ = nlohmann::json::parse(line)["id"].get<int>(); }
  std::string ReadLine() override {
    // The login is the first request and has id 1. It gets an empty result, so the reply under
    // test goes only to the call that follows.
    if (id_ == 1) return R"({"jsonrpc":"2.0","id":1,"result":{}})";  // login
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id_) + R"(,"result":)" + result_ + "}";
  }
  bool Stale() override { return false; }
  void Close() override {}

 private:
  std::string result_;
  int id_ = 0;
};

// A reply is checked as a whole before any variable changes. Storing the write-backs one by one
// would leave the caller with half of them when a later one is bad.
TEST(TNetConnectionReply, UnreadableValueRaisesAndStoresNothingBack) {
  struct Case {
    const char* name;
    const char* result;
  };
  // Each reply carries a good write-back of "2010" for argument 0, so an early store would show up
  // in year. In the last case "1":"y" is valid as well, and only the array meant for the string
  // argument 2 is wrong.
  const Case cases[] = {
      {"no value", R"({"refs":{"0":"2010"}})"},
      {"bad packet", R"({"value":{"packet":{"fields":"x"}},"refs":{"0":"2010"}})"},
      {"bad write-back", R"({"value":1,"refs":{"0":"2010","1":{"datetime":"ontem"}}})"},
      {"array into a string", R"({"value":1,"refs":{"0":"2010","1":"y","2":[1,2]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result = c.result;
    // The factory ignores the host and port it is given, so nothing is dialled. It captures its
    // own copy of the result and builds a new transport at each call.
    TNetConnection net([result](const std::string&, int, const platform::net::ConnectOptions&) {
      return std::make_unique<FixedReplyTransport>(result);
    });
    net.Host = "scripted";
    net.Port = 1;
    std::string year = "2009", branch = "0001";
    Variant other("x");
    try {
      net.AppServer().Call("GetVersao", {ref(year), ref(other), ref(branch)});
      ADD_FAILURE() << "no error raised";
    } catch (const ServerError& e) {
      EXPECT_EQ(e.Status(), ServerError::kInvalidReply);
      EXPECT_THAT(e.what(), StartsWith("Resposta inválida do servidor de aplicação (GetVersao)"));
    }
    EXPECT_EQ(year, "2009");
    EXPECT_EQ(other, Variant("x"));
    EXPECT_EQ(branch, "0001");
  }
}

}  // namespace
