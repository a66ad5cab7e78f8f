// Loading a GetProdDesp reply of 10,000 products (21 fields) into the
// product dataset, as the screen does on the wire path, next to the best
// outside decoder doing the same work in the same run:
//   product   JsonRpcClient::CallValue over an in-memory transport (the line
//             copied once into the transport's buffer, as the socket channel
//             reads it there), then SetData
//   simdjson  the same line through a simdjson On-Demand parser, the same
//             variants and packets (rows by column, as the product's reader
//             makes them) built with the same cell checks, then the same
//             SetData
// Target: product at most 1.5x simdjson. Prints microseconds and the ratio.
// The two run interleaved, best of 15 each, with the heap kept by the process.

#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"
#include "platform/net/JsonRpcClient.h"
#include "platform/net/Transport.h"

using namespace platform::data;
namespace ondemand = simdjson::ondemand;

namespace {

double BestMicros(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return best;
}

// The reply line the server sends for `rows` products: [0, "", [products,
// totals, branch data]] in a JSON-RPC reply with id 1.
std::string ReplyLine(int rows) {
  Packet p = testdata::ProdDespPacket(rows);
  for (int i = 0; i < rows; ++i)
    for (int m = 0; m < 12; ++m)
      p.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(9 + m)] = Variant(1000.0 * m + i + 0.25);
  Packet totals;
  Row t;
  for (int m = 0; m < 12; ++m) {
    totals.fields.push_back({"VRTOTAL" + std::to_string(m), FieldType::Float, 0});
    t.emplace_back(12345.5 * m);
  }
  totals.rows.push_back(std::move(t));
  Packet branch;
  branch.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  branch.rows.push_back({Variant("0001"), Variant("Matriz")});
  const Variant value = Variant::array(
      {Variant(0), Variant(""),
       Variant::array({Variant(std::move(p)), Variant(std::move(totals)), Variant(std::move(branch))})});
  std::string line = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"value\":";
  json_text::appendVariant(line, value);
  line += "}}";
  return line;
}

// Hands out one prepared reply line for every request.
class ReplayTransport : public platform::net::Transport {
 public:
  explicit ReplayTransport(const std::string& line) : line_(line) {}
  void SendLine(const std::string&) override {}
  std::string ReadLine() override { return line_; }
  std::string_view ReadLineView() override { return line_; }
  bool Stale() override { return false; }
  void Close() override {}

 private:
  const std::string& line_;
};

// --- the baseline: simdjson On-Demand into the same variants and columns -----

[[noreturn]] void Bad(const char* what) { throw PacketError(what); }

void SimdCell(ondemand::value v, const FieldDef& f, Column& col, StringPool& pool, std::uint32_t& last) {
  if (v.is_null()) {
    col.appendNull();
    return;
  }
  switch (f.type) {
    case FieldType::String: {
      std::string_view s = v.get_string();
      if (f.size > 0 && s.size() > static_cast<std::size_t>(f.size) &&
          utf8Length(std::string(s)) > static_cast<std::size_t>(f.size))
        Bad("texto longo");
      if (last == UINT32_MAX || pool.at(last) != s) last = pool.intern(s);
      col.appendString(last);
      return;
    }
    case FieldType::Integer: col.appendInteger(static_cast<std::int64_t>(v.get_int64())); return;
    case FieldType::Float: col.appendFloat(static_cast<double>(v.get_double())); return;
    case FieldType::Boolean: col.appendBoolean(static_cast<bool>(v.get_bool())); return;
    case FieldType::DateTime:
      col.appendDateTime(DateTime::fromIso(std::string(std::string_view(v.get_string()))));
      return;
  }
  Bad("tipo");
}

Packet SimdPacket(ondemand::object o) {
  Packet p;
  for (auto member : o) {
    std::string_view key = member.unescaped_key();
    if (key == "fields") {
      for (ondemand::object f : member.value().get_array()) {
        FieldDef fd;
        for (auto fm : f) {
          std::string_view k = fm.unescaped_key();
          if (k == "name") fd.name = std::string(std::string_view(fm.value().get_string()));
          else if (k == "size") fd.size = static_cast<int>(static_cast<std::int64_t>(fm.value().get_int64()));
          else if (k == "type") fd.type = *fieldTypeFromName(std::string(std::string_view(fm.value().get_string())));
        }
        p.fields.push_back(std::move(fd));
      }
    } else if (key == "rows") {
      // Into the same columns as the product's reader (typed cells, each
      // distinct string once in the pool), with the same cell checks.
      std::vector<FieldType> types;
      for (const FieldDef& f : p.fields) types.push_back(f.type);
      ColumnTable table(types);
      std::vector<Column*> cols;
      for (std::size_t j = 0; j < p.fields.size(); ++j) cols.push_back(&table.mutableColumn(j));
      StringPool& pool = table.mutableStrings();
      std::vector<std::uint32_t> last(p.fields.size(), UINT32_MAX);
      for (ondemand::array r : member.value().get_array()) {
        std::size_t i = 0;
        for (ondemand::value c : r) {
          if (i >= p.fields.size()) Bad("células");
          SimdCell(c, p.fields[i], *cols[i], pool, last[i]);
          ++i;
        }
        if (i != p.fields.size()) Bad("células");
        table.endRow();
      }
      p.rows = PacketRows(std::move(table));
    }
  }
  return p;
}

Variant SimdVariant(ondemand::value v) {
  switch (v.type()) {
    case ondemand::json_type::null: return Variant();
    case ondemand::json_type::boolean: return Variant(static_cast<bool>(v.get_bool()));
    case ondemand::json_type::string: return Variant(std::string(std::string_view(v.get_string())));
    case ondemand::json_type::number: {
      ondemand::number n = v.get_number();
      if (n.is_int64()) return Variant(static_cast<std::int64_t>(n.get_int64()));
      return Variant(n.as_double());
    }
    case ondemand::json_type::array: {
      Variant::ArrayType a;
      for (ondemand::value e : v.get_array()) a.push_back(SimdVariant(e));
      return Variant(std::move(a));
    }
    case ondemand::json_type::object: {
      ondemand::object o = v.get_object();
      for (auto member : o) {
        std::string_view key = member.unescaped_key();
        if (key == "packet") return Variant(SimdPacket(member.value().get_object()));
        if (key == "datetime")
          return Variant(DateTime::fromIso(std::string(std::string_view(member.value().get_string()))));
      }
      Bad("objeto");
    }
  }
  Bad("valor");
}

Variant SimdReply(ondemand::parser& parser, const std::string& line) {
  simdjson::padded_string padded(line);  // the one copy out of the line
  ondemand::document doc = parser.iterate(padded);
  ondemand::object reply = doc.get_object();
  if (static_cast<std::int64_t>(reply["id"].get_int64()) != 1) Bad("id");
  return SimdVariant(reply["result"]["value"]);
}

volatile int sink;

}  // namespace

int main() {
  // Freed memory stays with the process, so that neither side pays for page
  // faults the other one caused by giving memory back.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  const int rows = 10000;
  const std::string line = ReplyLine(rows);

  platform::net::JsonRpcClient client(
      [&](const std::string&, int,
          const platform::net::ConnectOptions&) -> std::unique_ptr<platform::net::Transport> {
        return std::make_unique<ReplayTransport>(line);
      });
  // Every reply carries id 1: each call starts a fresh connection (ids 1, 2, ... per connection).
  auto call = [&] {
    client.Connect("memória", 1, platform::net::ConnectOptions{});
    return client.CallValue("GetProdDesp", nlohmann::json::array());
  };

  auto product = [&] {
    auto result = call();
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(result.value[2][0]);
    sink = ds.RecordCount();
  };
  ondemand::parser parser;
  auto baseline = [&] {
    Variant value = SimdReply(parser, line);
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(value[2][0]);
    sink = ds.RecordCount();
  };
  // Both must load the same rows.
  {
    ClientDataSet a("a"), b("b");
    testdata::DefineProdDesp(a);
    testdata::DefineProdDesp(b);
    a.SetData(call().value[2][0]);
    b.SetData(SimdReply(parser, line)[2][0]);
    if (!(a.Data() == b.Data()) || a.RecordCount() != rows) {
      std::printf("the two decoders disagree\n");
      return 1;
    }
  }
  // Interleaved, so that both meet the same state of the heap.
  double simd = 1e300, ours = 1e300;
  for (int i = 0; i < 15; ++i) {
    simd = std::min(simd, BestMicros(1, baseline));
    ours = std::min(ours, BestMicros(1, product));
  }
  std::printf("GetProdDesp reply of %d products, 21 fields (%zu bytes) into the dataset:\n", rows, line.size());
  std::printf("  simdjson On-Demand + SetData   %9.0f us   (baseline)\n", simd);
  std::printf("  CallValue + SetData            %9.0f us   ratio %.2fx (target <= 1.5x)\n", ours, ours / simd);
  // The decoding alone, without the dataset.
  const double simdOnly = BestMicros(15, [&] { sink = static_cast<int>(SimdReply(parser, line).size()); });
  const double oursOnly = BestMicros(15, [&] { sink = static_cast<int>(call().value.size()); });
  std::printf("  decoding alone: simdjson %9.0f us, CallValue %9.0f us   ratio %.2fx\n", simdOnly, oursOnly,
              oursOnly / simdOnly);
  return 0;
}
