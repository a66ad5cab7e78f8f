// The protocol module both sides share: the codes and statuses keep the
// values that doc/protocol.md gives outside programs, the client reads every
// one of them, and the line framing adds exactly one end of line.

#include "platform/protocol/Protocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "platform/net/JsonRpcClient.h"
#include "services/CheckResultServ.h"
#include "services/ServerError.h"

namespace {

namespace protocol = platform::protocol;
using nlohmann::json;
using platform::data::Variant;
using platform::net::ConnectOptions;
using platform::net::JsonRpcClient;
using platform::net::NetError;
using platform::net::RpcError;

// Checks the protocol module from both ends: its constants against literal numbers, then error
// replies through JsonRpcClient, envelopes through CheckResultServ, and plain strings through
// FrameLine and IsValidUtf8. No socket is opened. CannedTransport stands in for the connection and
// hands the client the reply lines that a test has queued. The wire values are written out as
// literals on purpose: comparing the shared and client names only with each other would still pass
// if both moved together.
TEST(Protocol, ErrorCodesHaveTheirWireValuesUnderTheClientsNamesToo) {
  struct Case {
    const char* name;
    int shared, client, wire;
  };
  const Case cases[] = {
      {"parse error", protocol::rpc_code::kParseError, RpcError::kParseError, -32700},
      {"invalid request", protocol::rpc_code::kInvalidRequest, RpcError::kInvalidRequest, -32600},
      {"method not found", protocol::rpc_code::kMethodNotFound, RpcError::kMethodNotFound, -32601},
      {"invalid params", protocol::rpc_code::kInvalidParams, RpcError::kInvalidParams, -32602},
      {"internal error", protocol::rpc_code::kInternalError, RpcError::kInternalError, -32603},
      {"login failed", protocol::rpc_code::kLoginFailed, RpcError::kLoginFailed, -32001},
      {"not logged in", protocol::rpc_code::kNotLoggedIn, RpcError::kNotLoggedIn, -32002},
      {"access denied", protocol::rpc_code::kAccessDenied, RpcError::kAccessDenied, -32003},
      {"refused", protocol::rpc_code::kRefused, RpcError::kRefused, -32010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shared, c.wire);
    EXPECT_EQ(c.client, c.wire);
  }
}

// A transport that answers the login, then each call with the next line.
class CannedTransport : public platform::net::Transport {
 public:
  // The queue is shared with the test and with the factory lambda, so a second transport made by
  // the same client would go on with the remaining lines instead of starting again at the login
  // reply.
  explicit CannedTransport(std::shared_ptr<std::deque<std::string>> lines) : lines_(std::move(lines)) {}
  // Requests are dropped unread. The canned replies therefore have to carry the right ids
  // themselves, in the order in which the client sends.
  void SendLine(const std::string&) override {}
  std::string ReadLine() override {
    // Reading past the script raises a lost connection instead of blocking, so a client that asks
    // for one reply too many fails the test rather than hanging it.
    if (lines_->empty()) throw NetError(NetError::Kind::ConnectionLost, "fim");
    std::string s = lines_->front();
    lines_->pop_front();
    return s;
  }
  bool Stale() override { return false; }
  void Close() override {}

 private:
  std::shared_ptr<std::deque<std::string>> lines_;
};

// Each code gets its own client and its own three replies: login with id 1, the failing call with
// id 2, a good call with id 3. The last one shows that an RpcError does not use up or upset the
// connection.
TEST(Protocol, EveryErrorCodeReachesTheCallerWithTheServersMessage) {
  const int codes[] = {protocol::rpc_code::kParseError,     protocol::rpc_code::kInvalidRequest,
                       protocol::rpc_code::kMethodNotFound, protocol::rpc_code::kInvalidParams,
                       protocol::rpc_code::kInternalError,  protocol::rpc_code::kLoginFailed,
                       protocol::rpc_code::kNotLoggedIn,    protocol::rpc_code::kAccessDenied,
                       protocol::rpc_code::kRefused};
  for (int code : codes) {
    SCOPED_TRACE(code);
    auto lines = std::make_shared<std::deque<std::string>>();
    lines->push_back(R"({"jsonrpc":"2.0","id":1,"result":{"operator":"0042"}})");
    // Built through json because the code varies; dump() leaves the accented letters as UTF-8, so
    // what() can be compared byte for byte.
    lines->push_back(
        json{{"jsonrpc", "2.0"}, {"id", 2}, {"error", {{"code", code}, {"message", "Item de orçamento encerrado"}}}}
            .dump());
    lines->push_back(R"({"jsonrpc":"2.0","id":3,"result":{"value":"REP_OK"}})");
    // The factory ignores host, port and options, which is why "h" and 1 will do in Connect.
    JsonRpcClient client(
        [lines](const std::string&, int, const ConnectOptions&) { return std::make_unique<CannedTransport>(lines); });
    client.Connect("h", 1, ConnectOptions{});
    client.Login("brv10000.rdmCalcOrcaOper", "0042", "pw");
    try {
      client.Call("setReplica", json::array());
      // ADD_FAILURE lets the loop go on to the remaining codes, where FAIL would return from the
      // test.
      ADD_FAILURE() << "no error raised";
    } catch (const RpcError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_STREQ(e.what(), "Item de orçamento encerrado");
    }
    // An error of the call leaves the connection as it was.
    EXPECT_EQ(client.Call("setReplica", json::array())["value"], "REP_OK");
  }
}

TEST(Protocol, EnvelopeStatusesAreReadAsTheServerWritesThem) {
  struct Case {
    const char* name;
    int status, wire;
  };
  const Case cases[] = {
      {"refused", protocol::envelope_status::kRefused, 1},
      {"conflict", protocol::envelope_status::kConflict, 2},
      {"denied", protocol::envelope_status::kDenied, 3},
  };
  // Accepted stands outside the table because it takes the other path: CheckResultServ returns the
  // third element instead of throwing.
  EXPECT_EQ(protocol::envelope_status::kAccepted, 0);
  const Variant payload("pacote");
  EXPECT_EQ(services::CheckResultServ(
                Variant::array({Variant(protocol::envelope_status::kAccepted), Variant(""), payload})),
            payload);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, c.wire);
    // The envelope is status, message, payload. A status other than 0 turns the first two into the
    // ServerError's Status() and what().
    const Variant reply = Variant::array({Variant(c.status), Variant("recusado"), Variant()});
    try {
      services::CheckResultServ(reply);
      ADD_FAILURE() << "no error raised";
    } catch (const services::ServerError& e) {
      EXPECT_EQ(e.Status(), c.wire);
      EXPECT_STREQ(e.what(), "recusado");
    }
  }
}

TEST(Protocol, FramingEndsAMessageWithOneLineEnd) {
  EXPECT_EQ(protocol::FrameLine(R"({"jsonrpc":"2.0"})"), "{\"jsonrpc\":\"2.0\"}\n");
  EXPECT_EQ(protocol::FrameLine(""), "\n");
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "a". Framing has to go by size: 3 bytes in, 4 out.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(protocol::FrameLine(withNul), std::string("a\0b\n", 4));
}

TEST(Protocol, Utf8CheckTakesWellFormedTextOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The refused cases each break a different rule. ED A0 80 would give U+D800, a surrogate, and F4
  // 90 80 80 would give U+110000, one past the last code point; both have well-formed lead and
  // continuation bytes, so a check of the bit patterns alone would let them through.
  const Case cases[] = {
      {"ascii", "GetMaiorVersao", true},       {"two-byte", "Orçamento", true},
      {"four-byte", "\xF0\x9F\x98\x80", true}, {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "Or\xC3", false},          {"stray continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(protocol::IsValidUtf8(c.bytes), c.valid);
  }
}

}  // namespace
