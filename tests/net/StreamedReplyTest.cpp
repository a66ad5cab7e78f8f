// Replies read as they arrive over a real socket: a reply written in pieces
// with pauses decodes as one written at once, a reply refused by its value
// leaves the connection in step for the next, and a reply that stops coming
// runs into the read time-out.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/PacketCodec.h"
#include "platform/net/JsonRpcClient.h"
#include "tests/support/LoopbackListener.h"

namespace {

using nlohmann::json;
using platform::net::ConnectOptions;
using platform::net::JsonRpcClient;
using platform::net::NetError;
using testing::HasSubstr;

// Answers the requests of one connection in turn: to request i it writes
// pieces[i] one by one, pausing between them, then holds the connection
// open until the client closes it.
class PiecewiseServer {
 public:
  explicit PiecewiseServer(std::vector<std::vector<std::string>> replies,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(15))
      : replies_(std::move(replies)), pause_(pause) {
    listen_ = tests::support::ListenOnLoopback(1, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PiecewiseServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    char c;
    for (const auto& pieces : replies_) {
      while (::read(fd, &c, 1) == 1 && c != '\n') {
      }
      for (const std::string& piece : pieces) {
        std::this_thread::sleep_for(pause_);
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
      }
    }
    while (::read(fd, &c, 1) == 1) {
    }
    ::close(fd);
  }

  std::vector<std::vector<std::string>> replies_;
  std::chrono::milliseconds pause_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A reply of `rows` rows of one string and one float: about 1.5 MB at 60,000,
// several of the channel's chunks.
std::string PacketReply(int id, int rows, const std::string& firstCell) {
  std::string s = "{\"id\":" + std::to_string(id) +
                  R"(,"jsonrpc":"2.0","result":{"value":{"packet":{"fields":[{"name":"A","size":8,"type":"string"},)"
                  R"({"name":"B","type":"float"}],"rows":[)";
  for (int i = 0; i < rows; ++i) {
    if (i) s += ',';
    s += "[\"" + (i == 0 ? firstCell : "r\\u00e9" + std::to_string(i)) + "\"," + std::to_string(i) + ".25]";
  }
  return s + "]}}}}\n";
}

// `text` cut into pieces at the given offsets.
std::vector<std::string> Cut(const std::string& text, std::vector<std::size_t> at) {
  std::sort(at.begin(), at.end());
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t to : at) {
    out.push_back(text.substr(from, to - from));
    from = to;
  }
  out.push_back(text.substr(from));
  return out;
}

ConnectOptions Options(std::chrono::milliseconds readTimeout = std::chrono::seconds(10)) {
  ConnectOptions o;
  o.connectTimeout = std::chrono::seconds(5);
  o.readTimeout = readTimeout;
  return o;
}

TEST(StreamedReplyTest, AReplyInPiecesDecodesAsOneAndARefusedOneLeavesTheNextInStep) {
  const std::string big = PacketReply(1, 60000, "first");
  // cut inside the id, a name, an escape, a number and at the last byte before the newline
  const std::size_t escape = big.find("\\u00e9");
  const std::size_t number = big.find(".25");
  const std::string refused = PacketReply(2, 60000, "too long a cell");
  const std::string last = PacketReply(3, 2, "ok");
  PiecewiseServer server(
      {Cut(big, {3, 60, escape + 3, number + 1, 700000, big.size() - 1}), Cut(refused, {200, 300000}), {last}});
  JsonRpcClient client;
  client.Connect("127.0.0.1", server.Port(), Options());

  auto r = client.CallValue("GetProdDesp", json::array());
  ASSERT_TRUE(r.hasValue);
  const auto& p = r.value.asPacket();
  ASSERT_EQ(p.rows.size(), 60000u);
  EXPECT_EQ(p.rows[0][0].toString(), "first");
  EXPECT_EQ(p.rows[59999][0].toString(), "ré59999");
  EXPECT_EQ(p.rows[59999][1].toFloat(), 59999.25);

  try {
    client.CallValue("GetProdDesp", json::array());
    ADD_FAILURE() << "no error raised";
  } catch (const platform::data::PacketError& e) {
    EXPECT_THAT(e.what(), HasSubstr("linha 0, campo A: texto com mais de 8 caracteres"));
  }
  EXPECT_TRUE(client.Connected());
  r = client.CallValue("GetProdDesp", json::array());
  EXPECT_EQ(r.value.asPacket().rows[1][0].toString(), "ré1");
}

// A reply of the product list's kinds of cells (codes, names with accents
// and escapes, whole and fractional amounts, Nulls): several MB.
std::string ProductReply(int id, int rows) {
  std::string s = "{\"id\":" + std::to_string(id) +
                  R"(,"jsonrpc":"2.0","result":{"value":{"packet":{"fields":[{"name":"CDPRODUTO","size":10,)"
                  R"("type":"string"},{"name":"NMPRODUTO","size":50,"type":"string"},{"name":"CDDESP","size":3,)"
                  R"("type":"string"},{"name":"NR","type":"float"},{"name":"VRJAN","type":"float"},)"
                  R"({"name":"VRFEV","type":"float"},{"name":"QT","type":"integer"}],"rows":[)";
  for (int i = 0; i < rows; ++i) {
    if (i) s += ',';
    s += "[\"" + std::to_string(100000 + i) + "\",\"" + (i % 3 == 0 ? "Caneta esferográfica " : "Resma \\\"A4\\\" ") +
         std::to_string(i) + "\",\"001\"," + std::to_string(i + 1) + ".0," + std::to_string((i * 37) % 500 * 10) +
         ".0," + (i % 7 == 0 ? std::string("null") : std::to_string(i) + "." + std::to_string(i % 100)) + "," +
         std::to_string(i % 5 - 2) + "]";
  }
  return s + "]}}}}\n";
}

TEST(StreamedReplyTest, ALargeReplyInSmallPiecesLoadsTheSameDatasetAsOneWholeRead) {
  const std::string reply = ProductReply(1, 80000);
  ASSERT_GT(reply.size(), 4'000'000u);
  std::vector<std::size_t> cuts;  // pieces of 1 to about 40 KB, so that every kind of token is cut
  for (std::size_t at = 1, k = 0; at < reply.size() - 1; at += 1 + (k * 7919) % 40000, ++k) cuts.push_back(at);
  PiecewiseServer whole({{reply}}), pieces({Cut(reply, cuts)}, std::chrono::milliseconds(1));
  auto load = [](const PiecewiseServer& server) {
    JsonRpcClient client;
    client.Connect("127.0.0.1", server.Port(), Options());
    const auto r = client.CallValue("GetProdDesp", json::array());
    platform::data::ClientDataSet ds("cdsProdDesp");
    ds.SetData(r.value);
    return ds.Data();
  };
  const auto fromWhole = load(whole);
  const auto fromPieces = load(pieces);
  ASSERT_EQ(fromWhole.asPacket().rows.size(), 80000u);
  EXPECT_EQ(fromPieces, fromWhole);
  EXPECT_EQ(fromWhole.asPacket().rows[79999][1].toString(), "Resma \"A4\" 79999");
  EXPECT_EQ(fromWhole.asPacket().rows[3][1].toString(), "Caneta esferográfica 3");
  EXPECT_TRUE(fromWhole.asPacket().rows[7][5].isNull());
  EXPECT_EQ(fromWhole.asPacket().rows[8][5].toFloat(), 8.8);
}

TEST(StreamedReplyTest, AReplyThatStopsComingRunsIntoTheReadTimeOut) {
  const std::string big = PacketReply(1, 60000, "first");
  // the rest never comes: the server holds the connection after the pieces
  PiecewiseServer server({{big.substr(0, 400000)}});
  JsonRpcClient client;
  client.Connect("127.0.0.1", server.Port(), Options(std::chrono::milliseconds(300)));
  try {
    client.CallValue("GetProdDesp", json::array());
    ADD_FAILURE() << "no error raised";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::TimedOut);
    EXPECT_THAT(e.what(), HasSubstr("não respondeu em 0,3 s"));
  }
  EXPECT_FALSE(client.Connected());
}

}  // namespace
