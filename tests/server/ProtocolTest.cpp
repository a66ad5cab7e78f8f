// The protocol against a real brv-server process over loopback: bad input,
// huge and unfinished lines, disconnects, idle connections, many clients,
// TLS, the log, and two servers on one PostgreSQL database.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include "ServerTestSupport.h"

namespace servertest {
namespace {

// Runs a real server process and talks to it over loopback sockets, one JSON-RPC request per line,
// checking reply codes, closed connections and exit statuses. The fixture tests start their own
// server and open one or more clients on it; after the hostile or broken traffic, expectServes
// checks that a client still gets its answers. Tests that inspect the log first stop the server
// with SIGTERM and wait for it. The TLS test speaks through OpenSSL directly, and the last test
// stands outside the fixture because it runs two servers on one PostgreSQL database.
class ProtocolTest : public ServerProcessTest {};

TEST_F(ProtocolTest, BadRequestsGetErrorsAndTheConnectionStaysUsable) {
  auto server = start();
  LineClient c(server->port());
  struct Case {
    std::string line;
    int code;
  };
  // Every line goes over one connection that has not logged in, so a valid GetMaiorVersao gets
  // -32002 here. The codes separate text that does not parse (-32700) from JSON that is no valid
  // request (-32600): the 200 nested brackets are well-formed and belong to the second group.
  const std::vector<Case> cases = {
      {"this is not json", -32700},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":", -32700},
      {"[]", -32600},  // a batch of requests is answered as one, but an empty one is invalid
      {"{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"login\"}", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"x\":1},\"method\":\"GetVersao\"}", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":1}", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetMaiorVersao\",\"params\":[\"2025\"]}", -32002},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"login\",\"params\":[\"0042\"]}", -32602},
      {std::string(200, '[') + std::string(200, ']'), -32600},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c.send(k.line + "\n"));
    EXPECT_EQ(errorOf(c.readLine())["code"], k.code) << k.line.substr(0, 60);
  }
  ASSERT_TRUE(c.login());
  json r = c.call("NoSuchMethod", json::array());
  EXPECT_EQ(r["error"]["code"], -32601);
  // A notification runs without a reply: the next line answers the next id.
  ASSERT_TRUE(c.send("{\"jsonrpc\":\"2.0\",\"method\":\"GetMaiorVersao\",\"params\":[\"2025\"]}\n"));
  // The notification asks for 2025 and this call for 2026. The answer for 2025 is 2, as the TLS
  // test shows, so a stray reply to the notification could not pass for the 1 expected here.
  r = c.call("GetMaiorVersao", {"2026"});
  EXPECT_EQ(render(r["result"]["value"][2], {"CDVERSAOORCA"}), "1");
  expectServes(c);
}

TEST_F(ProtocolTest, LoginFailuresLookAlikeAndNothingSecretIsLogged) {
  auto server = start();
  LineClient c(server->port());
  auto login = [&](const std::string& op, const std::string& pw, const std::string& name) {
    return c.call("login", {{"server", name}, {"operator", op}, {"password", pw}});
  };
  json wrongPassword = login("0042", "segredo-errado-1", "brv10000.rdmCalcOrcaOper");
  json unknownOperator = login("9999", "segredo-errado-2", "brv10000.rdmCalcOrcaOper");
  // The whole error objects are compared, message included, so a reply cannot reveal which
  // operator codes exist.
  EXPECT_EQ(wrongPassword["error"], unknownOperator["error"]);
  EXPECT_EQ(wrongPassword["error"]["code"], -32001);
  // With valid credentials, an unknown server name is reported as -32601, not as a refused login.
  EXPECT_EQ(login("0042", kPassword, "brv99999.outro")["error"]["code"], -32601);
  EXPECT_TRUE(login("0042", kPassword, "brv10000.rdmCalcOrcaOper").contains("result"));
  expectServes(c);
  // The log is read only once the process has ended, so it holds everything the server wrote. Exit
  // status 0 shows that SIGTERM leads to an orderly stop.
  server->kill(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
  const std::string log = server->log();
  // The last entry is the prefix of an encoded Argon2 hash: the stored form of a password must
  // stay out of the log as well as its plain text.
  for (const char* secret : {"segredo-errado-1", "segredo-errado-2", kPassword, "$argon2"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
  EXPECT_NE(log.find("call method=login operator=0042 ms="), std::string::npos) << log;
  EXPECT_NE(log.find("call method=GetMaiorVersao operator=0042 ms="), std::string::npos) << log;
}

TEST_F(ProtocolTest, QuietStillLogsEachRefusedLoginWithTimeAddressAndOperator) {
  auto server = start({"--quiet"});
  auto attempt = [&](LineClient& c, const std::string& op, const std::string& pw) {
    return c.call("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", op}, {"password", pw}});
  };
  {
    // This attempt and the four in the loop make five failures. Five failures also close a
    // connection, so the sixth attempt below needs a new client.
    LineClient c(server->port());
    // A code with a line end in it cannot forge a line of its own.
    EXPECT_EQ(attempt(c, "0042\n2026-01-01T00:00:00.000Z error forged", "segredo-1")["error"]["code"], -32001);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(attempt(c, "0042", "segredo-" + std::to_string(2 + i))["error"]["code"], -32001);
  }
  LineClient again(server->port());
  // The password is right this time, yet the code is the same as for a wrong one. The connection
  // is new, so the count of failures must outlive the connection that caused them.
  EXPECT_EQ(attempt(again, "0042", kPassword)["error"]["code"], -32001) << "held back: the address failed 5 times";
  // A client using another loopback address can log in at once: the hold applies to the failing
  // address, not to the whole server.
  LineClient other(server->port(), 30, "127.0.0.2");
  ASSERT_TRUE(other.login());
  expectServes(other);
  server->kill(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
  const std::string log = server->log();
  std::vector<std::string> refused;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // Only the start of a line counts. The forged time may appear inside the operator field, but
    // must not begin a line.
    EXPECT_NE(line.rfind("2026-01-01T00:00:00.000Z", 0), 0u) << "a forged line: " << line;
    if (line.find(" login-refused ") != std::string::npos) refused.push_back(line);
  }
  // Five wrong passwords plus the one attempt held back give six lines. The successful login from
  // the other address adds none.
  ASSERT_EQ(refused.size(), 6u) << log;
  // The \S* after 0042 admits the altered forged code, and it also proves that no blank is left in
  // that field to split it.
  const std::regex shape(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z login-refused address=127\.0\.0\.1 operator=0042\S* reason=(password|held-back)$)");
  for (const auto& line : refused) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // The line end and the blanks have become underscores, and the code is cut after 40 characters:
  // 4 for 0042, 1 underscore, 24 for the time, and 11 for _error_forg, followed by three dots.
  EXPECT_NE(refused[0].find("operator=0042_2026-01-01T00:00:00.000Z_error_forg..."), std::string::npos) << refused[0];
  // The fifth failure is still judged by its password; only the attempt after it is held back.
  EXPECT_NE(refused[4].find("reason=password"), std::string::npos) << refused[4];
  EXPECT_NE(refused[5].find("reason=held-back"), std::string::npos) << refused[5];
  for (const char* secret : {"segredo-", kPassword}) EXPECT_EQ(log.find(secret), std::string::npos) << log;
  EXPECT_EQ(log.find("call method="), std::string::npos) << "quiet: no line per call\n" << log;
}

TEST_F(ProtocolTest, RepeatedFailedLoginsCloseTheConnection) {
  auto server = start();
  LineClient c(server->port());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(c.call("login", {{"server", "brv10000.rdmCalcOrcaOper"},
                               {"operator", "0042"},
                               {"password", "x"}})["error"]["code"],
              -32001);
  // Each of the five attempts, the last included, gets its error reply before the connection is
  // closed.
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ProtocolTest, InvalidUtf8GetsAnErrorAndTheConnectionIsClosed) {
  auto server = start();
  LineClient c(server->port());
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and no continuation
  // byte. Unlike the malformed JSON in the first test, this costs the client its connection.
  ASSERT_TRUE(c.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xC3\x28\"}\n"));
  EXPECT_EQ(errorOf(c.readLine())["code"], -32700);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ProtocolTest, HugeLineIsRefusedWhileAnotherClientIsServed) {
  auto server = start();
  LineClient good(server->port());
  ASSERT_TRUE(good.login());
  LineClient huge(server->port(), 60);
  std::atomic<bool> sent{false};
  // Sending needs its own thread because the main thread must query the other client meanwhile.
  // Each block is 1 MiB plus the repeated prefix, with no line end until after the loop, so the
  // server sees a single line. The loop ends early once a send fails.
  std::thread sender([&] {
    std::string block(1 << 20, 'x');
    block.insert(0, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"");
    for (int i = 0; i < 100 && huge.send(block); ++i) {
    }
    huge.send("\"}\n");
    sent = true;
  });
  // While the 100 MiB line comes in, the other client keeps being served.
  for (int i = 0; i < 20; ++i) expectServes(good);
  auto reply = huge.readLine();
  sender.join();
  EXPECT_EQ(errorOf(reply)["code"], -32600) << (reply ? reply->substr(0, 200) : "no reply");
  // Several kinds of invalid request share -32600, so the message is what shows that the length
  // was the reason.
  EXPECT_EQ(errorOf(reply)["message"], "Linha longa demais.");
  EXPECT_TRUE(huge.closedByPeer());
  expectServes(good);
}

TEST_F(ProtocolTest, UnfinishedLinesAndDisconnectsDisturbNoOtherClient) {
  auto server = start();
  LineClient good(server->port());
  ASSERT_TRUE(good.login());
  LineClient unfinished(server->port());
  // The request breaks off inside the method name and is completed at the end of the test, after
  // the other clients have come and gone.
  ASSERT_TRUE(unfinished.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetMa"));
  expectServes(good);
  for (int i = 0; i < 5; ++i) {
    // Half a request, then gone.
    LineClient half(server->port());
    half.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"meth");
    half.close();
    // A whole request, gone before the reply is written.
    LineClient gone(server->port());
    ASSERT_TRUE(gone.login());
    gone.send(json({{"jsonrpc", "2.0"},
                    {"id", 9},
                    {"method", "GetProdDesp"},
                    {"params", prodDespArgs("2026", "1", "0001", "001", "GET")}})
                  .dump() +
              "\n");
    gone.close();
    expectServes(good);
  }
  // The unfinished line can still be completed.
  ASSERT_TRUE(unfinished.send("iorVersao\",\"params\":[\"2025\"]}\n"));
  // Code -32002 proves the two halves were joined into one request: either half alone would not
  // parse and would give -32700.
  EXPECT_EQ(errorOf(unfinished.readLine())["code"], -32002) << "a complete request, not logged in";
}

TEST_F(ProtocolTest, IdleConnectionGetsAnErrorAndIsClosed) {
  auto server = start({"--idle-timeout", "1"});
  LineClient c(server->port(), 10);
  ASSERT_TRUE(c.login());
  // Nothing is sent after the login, so this line is one the server writes on its own before it
  // closes the connection.
  auto line = c.readLine();
  EXPECT_EQ(errorOf(line)["message"], "Conexão encerrada por inatividade.");
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ProtocolTest, ManyClientsAtOnce) {
  auto server = start({"--threads", "4"});
  const int port = server->port();
  // The client threads only count failures; the main thread checks the total after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Each client edits a row of its own, ten times, from the values it loaded.
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      LineClient c(port);
      if (!c.login()) {
        ++failures;
        return;
      }
      json p = c.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
      for (int i = 1; i <= 10; ++i) {
        // The value identifies both client and round: client 3 writes 3001 to 3010. An edit
        // landing in another client's row would show in the final list.
        json delta = updateDelta(p, static_cast<std::size_t>(t), {{"VRORCAMENTOJAN", 1000.0 * t + i}});
        json v = c.value("SetProdDesp", {" ", delta, "N"});
        if (v[0] != 0) ++failures;
        // The saved row replaces the loaded one, because the next delta is built from p. With the
        // old row kept, the second round would describe values the database no longer holds.
        p["packet"]["rows"][t] = delta["packet"]["rows"][0]["new"];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  LineClient c(port);
  ASSERT_TRUE(c.login());
  json p = c.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  // Each row keeps its client's tenth value, 1000 * t + 10, so the list runs from 10 for client 0
  // to 9010 for client 9.
  EXPECT_EQ(render(p, {"VRORCAMENTOJAN"}, ','), "10,1010,2010,3010,4010,5010,6010,7010,8010,9010");
}

TEST_F(ProtocolTest, StartUpRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 goes with command lines that cannot be used, such as a port above 65535. Status 1
  // goes with well-formed arguments the server refuses to start on: a non-loopback address without
  // TLS, or a certificate that cannot be loaded.
  const std::vector<Case> cases = {
      {{"--db", db->url(), "--listen", "0.0.0.0:0"}, 1, "without TLS"},
      {{"--db", db->url(), "--listen", "127.0.0.1:0", "--tls-cert", "/nonexistent.pem", "--tls-key",
        "/nonexistent.key"},
       1,
       "cannot load the TLS certificate"},
      {{"--listen", "127.0.0.1:0"}, 2, "no database"},
      {{"--db", "mysql://x", "--listen", "127.0.0.1:0"}, 2, "unknown database kind"},
      {{"--db", db->url(), "--listen", "127.0.0.1:99999"}, 2, "invalid port"},
  };
  for (const auto& k : cases) {
    ServerProcess p(db->dir(), k.args);
    EXPECT_EQ(p.port(), 0);
    EXPECT_EQ(p.wait(), k.status) << p.log();
    EXPECT_NE(p.log().find(k.message), std::string::npos) << p.log();
  }
}

// --- TLS -------------------------------------------------------------------

// A self-signed certificate for "localhost", written as PEM files.
void makeCertificate(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Validity starts a minute in the past, so a small clock difference does not make the
  // certificate not yet valid, and it ends after an hour.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                             0);
  // Using the subject as issuer makes the certificate self-signed. The name belongs to the
  // certificate and is not freed separately.
  X509_set_issuer_name(cert, name);
  // Signing comes last because the signature covers all the fields set above.
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  FILE* f = std::fopen(certPath.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyPath.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST_F(ProtocolTest, TlsServesTrustingClientsOnly) {
  const std::string cert = db->dir() + "/cert.pem", key = db->dir() + "/key.pem";
  makeCertificate(cert, key);
  auto server = start({"--tls-cert", cert, "--tls-key", key});
  const int port = server->port();

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // A self-signed certificate is its own root, so the client loads the server's certificate file
  // as its trust store.
  ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, cert.c_str(), nullptr), 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SSL_set_fd(ssl, sock);
  // The expected name must be set before the handshake, which checks it. The certificate has no
  // alternative names, so the common name is what gets compared.
  SSL_set1_host(ssl, "localhost");
  ASSERT_EQ(SSL_connect(ssl), 1) << ERR_error_string(ERR_get_error(), nullptr);
  EXPECT_GE(SSL_version(ssl), TLS1_2_VERSION);
  auto exchange = [&](const json& request) {
    std::string out = request.dump() + "\n";
    EXPECT_EQ(SSL_write(ssl, out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    std::string in;
    char buf[4096];
    // One read may return only part of a reply, so reading goes on until a line end. If the
    // connection ends first, the parse yields a discarded value instead of throwing.
    while (in.find('\n') == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    return json::parse(in.substr(0, in.find('\n')), nullptr, false);
  };
  json r = exchange(
      {{"jsonrpc", "2.0"},
       {"id", 1},
       {"method", "login"},
       {"params", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", kOperator}, {"password", kPassword}}}});
  EXPECT_TRUE(r.contains("result")) << r.dump();
  r = exchange({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "GetMaiorVersao"}, {"params", {"2025"}}});
  EXPECT_EQ(render(r["result"]["value"][2], {"CDVERSAOORCA"}), "2");
  SSL_shutdown(ssl);
  // SSL_set_fd does not hand over ownership of the socket, so it is closed separately afterwards.
  SSL_free(ssl);
  ::close(sock);
  SSL_CTX_free(ctx);

  // Plain text to a TLS server gets no JSON-RPC reply.
  LineClient raw(port, 5);
  raw.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetMaiorVersao\",\"params\":[\"2025\"]}\n");
  auto line = raw.readLine();
  // The server may just close, or answer with bytes of its own such as a TLS alert. Both pass;
  // only a line that parses as JSON fails.
  EXPECT_TRUE(!line || json::parse(*line, nullptr, false).is_discarded());
}

// --- PostgreSQL: two servers on one database ---------------------------------

TEST(TwoServers, ShareOnePostgresDatabaseWithoutLostUpdates) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(Backend::Postgres);
  db.seed();
  // Not quiet: a failure shows the servers' logs.
  std::vector<std::string> args = {"--db", db.url(), "--listen", "127.0.0.1:0"};
  // Port 0 lets the system choose, so the two servers cannot collide on one port.
  ServerProcess first(db.dir(), args), second(db.dir(), args);
  const int ports[2] = {first.port(), second.port()};
  ASSERT_GT(ports[0], 0) << first.log();
  ASSERT_GT(ports[1], 0) << second.log();

  // Each client adds 1 to the same cell 25 times through its own server,
  // reloading and retrying when the other one got there first.
  std::atomic<int> conflicts{0}, errors{0};
  // Only a saved edit (status 0) counts towards the 25. A conflict (status 2) goes round again and
  // reloads the row, so the next attempt adds 1 to the newer value. Any other status ends the
  // worker.
  auto worker = [&](int port) {
    LineClient c(port);
    if (!c.login()) {
      ++errors;
      return;
    }
    int done = 0;
    while (done < 25) {
      json p = c.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
      const double jan = cell(p, 0, "VRORCAMENTOJAN").get<double>();
      json v = c.value("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", jan + 1}}), "N"});
      if (v[0] == 0) ++done;
      else if (v[0] == 2) ++conflicts;
      else {
        ++errors;
        return;
      }
    }
  };
  std::thread a(worker, ports[0]), b(worker, ports[1]);
  a.join();
  b.join();
  EXPECT_EQ(errors, 0) << first.log() << second.log();
  LineClient c(ports[1]);
  ASSERT_TRUE(c.login()) << c.lastReply().dump() << "\n" << second.log();
  json p = c.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  // The cell is seeded with 550, and two workers add 25 each, giving 600 however many conflicts
  // occurred. One overwritten edit would leave the sum short.
  EXPECT_EQ(cell(p, 0, "VRORCAMENTOJAN"), 550.0 + 50) << conflicts << " conflicts along the way";
}

}  // namespace
}  // namespace servertest
