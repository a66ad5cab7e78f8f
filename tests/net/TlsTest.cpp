// TLS: a self-signed certificate made for the test, trusted through the CA
// file setting; a certificate from anybody else is refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/net/JsonRpcClient.h"
#include "services/CheckResultServ.h"
#include "services/TNetConnection.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace {

using nlohmann::json;
using platform::net::ConnectOptions;
using platform::net::JsonRpcClient;
using platform::net::NetError;
using testing::HasSubstr;
using tests::support::Envelope;
using tests::support::Reply;
using tests::support::ScriptedServer;
using tests::support::TempDir;
using tests::support::TestCertificate;
using tests::support::Variant;

// Runs JsonRpcClient, and at the end TNetConnection, against a scripted server that speaks TLS
// with a certificate made for each test. The members build on one another in order: the directory
// holds the certificate files, and the server is started with them. Tests then change one side at
// a time: the CA file the client trusts, the time-outs, or the server it reaches. Refusals are
// told apart by the NetError's kind and by a part of its message.
class TlsTest : public testing::Test {
 protected:
  TempDir dir;
  TestCertificate cert = TestCertificate::Make(dir.Path(), "server");
  // Passing the certificate and key is what makes this server speak TLS; a default ScriptedServer,
  // as used further down, does not. Keep it declared after cert, since members are initialized in
  // declaration order.
  ScriptedServer server{ScriptedServer::Options{cert.certFile, cert.keyFile}};

  // The CA file is a parameter so that a test can trust a certificate other than the server's.
  ConnectOptions Tls(const std::string& caFile) {
    ConnectOptions o;
    o.tls = true;
    o.caFile = caFile;
    o.connectTimeout = std::chrono::seconds(5);
    o.readTimeout = std::chrono::seconds(10);
    return o;
  }
};

TEST_F(TlsTest, TrustedCertificateCarriesLoginAndCallsByAddressAndByName) {
  // The envelope reaches Call as the raw array [0, "", 3]; unwrapping it is left to
  // CheckResultServ, so the payload is read at index 2.
  server.Answer("GetMaiorVersao", Reply::Value(Envelope(0, "", Variant(3))));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    JsonRpcClient client;
    client.Connect(host, server.Port(), Tls(cert.certFile));
    client.Login("brv10000.rdmCalcOrcaOper", "0042", "s3nha");
    EXPECT_EQ(client.Call("GetMaiorVersao", json::array({"2009"}))["value"], json::array({0, "", 3}));
    EXPECT_TRUE(client.Connected());  // session tickets are not taken for a closing server
    EXPECT_EQ(client.Call("GetMaiorVersao", json::array({"2009"}))["value"][2], 3);
  }
  // One connection for each of the two hosts. A client that reconnected between its two calls
  // would raise the count.
  EXPECT_EQ(server.ConnectionCount(), 2);
}

// A client without TLS gets no word from a TLS server, which closes the
// connection at its first line: the client finds out why.
TEST_F(TlsTest, APlainClientIsToldThatTheServerRequiresTls) {
  // tls is left at its default; only the time-outs are set, so that a silent server cannot hold up
  // the test.
  ConnectOptions plain;
  plain.connectTimeout = std::chrono::seconds(5);
  plain.readTimeout = std::chrono::seconds(10);
  JsonRpcClient client;
  // Connect and Login share the try block, since a plain TCP connection can succeed and the
  // refusal show up only once the first line is sent.
  try {
    client.Connect("127.0.0.1", server.Port(), plain);
    client.Login("brv10000.rdmCalcOrcaOper", "0042", "s3nha");
    ADD_FAILURE() << "a plain login reached a TLS server";
  } catch (const NetError& e) {
    EXPECT_THAT(e.what(), HasSubstr("o servidor exige TLS"));
    EXPECT_THAT(e.what(), testing::Not(HasSubstr("encerrou a conexão")));
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectFailed);
  }
}

TEST_F(TlsTest, ServerClosingAnIdleConnectionIsNoticed) {
  server.Answer("GetMaiorVersao", Reply::Value(Variant(1)));
  JsonRpcClient client;
  client.Connect("127.0.0.1", server.Port(), Tls(cert.certFile));
  client.Login("brv10000.rdmCalcOrcaOper", "0042", "s3nha");
  server.DropConnections(true);
  // Waits up to 200 × 10 ms, about 2 s, and stops as soon as the client sees the close, which
  // arrives at no fixed moment.
  for (int i = 0; i < 200 && client.Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(client.Connected());
  // The call works without a new Connect or Login in the test: the client opens the second
  // connection by itself, which the count of 2 confirms.
  EXPECT_EQ(client.Call("GetMaiorVersao", json::array())["value"], 1);
  EXPECT_EQ(server.ConnectionCount(), 2);
}

// A listening socket that nobody accepts from: the kernel completes the TCP
// handshake, the TLS greeting is never answered.
class SilentListener {
 public:
  // Nothing ever calls accept; the backlog lets the client's TCP connection complete, so the wait
  // falls on the TLS handshake.
  SilentListener() { fd_ = tests::support::ListenOnLoopback(4, &port_); }
  ~SilentListener() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(TlsTest, HandshakeThatNeverCompletesRunsIntoTheConnectTimeOut) {
  SilentListener silent;
  ConnectOptions o = Tls(cert.certFile);
  // Short enough to keep the test quick; the message shows it in seconds with a decimal comma, 0,3
  // s.
  o.connectTimeout = std::chrono::milliseconds(300);
  JsonRpcClient client;
  auto start = std::chrono::steady_clock::now();
  try {
    client.Connect("127.0.0.1", silent.Port(), o);
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::TimedOut);
    EXPECT_THAT(e.what(), HasSubstr("tempo de espera esgotado (0,3 s)"));
  }
  // The bound is loose for slow machines but lies below the read time-out of 10 s, so a handshake
  // governed by that one would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(client.Connected());
}

TEST_F(TlsTest, ServerWithoutTlsIsRefusedAtTheHandshake) {
  ScriptedServer plain;
  JsonRpcClient client;
  try {
    client.Connect("127.0.0.1", plain.Port(), Tls(cert.certFile));
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectFailed);
    EXPECT_THAT(e.what(), HasSubstr("conexão segura"));
  }
  // The handshake fails inside Connect, before any login could be sent in the clear.
  EXPECT_TRUE(plain.Logins().empty());
}

TEST_F(TlsTest, CertificateFromAnotherAuthorityIsRefused) {
  // The server still presents the fixture's certificate while the client trusts only this other
  // one, so the handshake reaches a TLS server and fails on trust alone.
  TestCertificate stranger = TestCertificate::Make(dir.Path(), "stranger");
  JsonRpcClient client;
  try {
    client.Connect("127.0.0.1", server.Port(), Tls(stranger.certFile));
    FAIL() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::ConnectFailed);
    EXPECT_THAT(e.what(), HasSubstr("conexão segura"));
    // This part of the message separates a refused certificate from a server that speaks no TLS,
    // which shares the kind and the "conexão segura" text.
    EXPECT_THAT(e.what(), HasSubstr("certificado do servidor recusado"));
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(server.Logins().empty());
}

TEST_F(TlsTest, ConnectionTakesTlsAndTheCaFileFromSettings) {
  tests::support::ScopedServerSettings settings(server);
  server.Answer("GetMaiorVersao", Reply::Value(Envelope(0, "", Variant(9))));
  services::TNetConnection net;
  // Only the server name is set on the connection; the address, TLS and the CA file have to come
  // from the scoped settings.
  net.ServerName = "brv10000.rdmCalcOrcaOper";
  EXPECT_EQ(services::CheckResultServ(net.AppServer().Call("GetMaiorVersao", {"2009"})), Variant(9));
  // ASSERT rather than EXPECT, because the next line indexes the first login.
  ASSERT_EQ(server.Logins().size(), 1u);
  EXPECT_EQ(server.Logins()[0].password, settings.Password());
}

}  // namespace
