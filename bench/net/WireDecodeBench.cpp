// Loading the demo's GetProdDesp reply (bench/net/DemoReply.h: 21 fields,
// codes and names distinct per row) of 10,000 and of 100,000 products into
// the product dataset, the whole client path the screen takes (bytes in,
// dataset ready to show), next to outside decoders in the same run:
//   product   JsonRpcClient::CallValue over an in-memory transport that
//             hands the line out in the socket channel's 256 KiB pieces,
//             then SetData on the screen's dataset
//   columns   what a user who needs only the columns writes: simdjson
//             On-Demand from a padded buffer into a std::vector<double> per
//             numeric field and one arena of text (with its end offsets) per
//             text field, the row width and the cell types checked (the
//             user's baseline; target: product at most 1.2x)
//   variants  simdjson On-Demand into this project's variants, packets and
//             string pool with the same cell checks, then the same SetData
//             (the project's old baseline, kept for comparison)
// All sides run interleaved, best of N each, with the heap kept by the
// process. Prints microseconds and the ratios.

#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DemoReply.h"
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

// A line handed to the reader in pieces of `chunk` bytes, as the socket
// channel hands out what it has read (JsonInput's contract).
class ChunkedLine final : public JsonInput {
 public:
  ChunkedLine(std::string_view line, std::size_t chunk) : line_(line), chunk_(chunk) {}
  bool more(std::string_view& view, std::size_t keep) override {
    const char* lineEnd = line_.data() + line_.size();
    const char* from = view.data() ? view.data() + keep : line_.data();
    const char* end = view.data() ? view.data() + view.size() : line_.data();
    if (end >= lineEnd) {
      view = std::string_view(from, static_cast<std::size_t>(lineEnd - from));
      return false;
    }
    end = std::min(end + chunk_, lineEnd);
    view = std::string_view(from, static_cast<std::size_t>(end - from));
    return true;
  }

 private:
  std::string_view line_;
  std::size_t chunk_;
};

// Hands out one prepared reply line for every request.
class ReplayTransport : public platform::net::Transport {
 public:
  explicit ReplayTransport(const std::string& line) : line_(line) {}
  void SendLine(const std::string&) override {}
  std::string ReadLine() override { return line_; }
  std::string_view ReadLineView() override { return line_; }
  void ReadLineInput(const std::function<void(JsonInput&)>& read) override {
    ChunkedLine in(line_, 256 * 1024);
    read(in);
  }
  bool Stale() override { return false; }
  void Close() override {}

 private:
  const std::string& line_;
};

// --- the user's baseline: simdjson On-Demand into plain columns --------------

struct TextColumn {
  std::string arena;
  std::vector<std::uint32_t> ends;  // text k is arena[ends[k-1], ends[k])
};

// One packet's cells: per field a column of doubles or of texts.
struct PlainTable {
  std::vector<std::string> names;
  std::vector<int> column;  // field j: index into numbers (>= 0) or ~index into texts
  std::vector<std::vector<double>> numbers;
  std::vector<TextColumn> texts;
  std::size_t rows = 0;
};

struct PlainReply {
  std::int64_t status = 0;
  std::string message;
  std::vector<PlainTable> tables;
};

[[noreturn]] void Refuse(const char* what) { throw std::runtime_error(what); }

void PlainFields(ondemand::array fields, PlainTable& t) {
  for (ondemand::object f : fields) {
    bool text = false;
    for (auto fm : f) {
      std::string_view k = fm.unescaped_key();
      if (k == "name") t.names.emplace_back(std::string_view(fm.value().get_string()));
      else if (k == "type") text = std::string_view(fm.value().get_string()) == "string";
    }
    if (text) {
      t.column.push_back(~static_cast<int>(t.texts.size()));
      t.texts.emplace_back();
    } else {
      t.column.push_back(static_cast<int>(t.numbers.size()));
      t.numbers.emplace_back();
    }
  }
}

void PlainRows(ondemand::array rows, PlainTable& t) {
  const std::size_t width = t.column.size();
  for (ondemand::array r : rows) {
    std::size_t j = 0;
    for (ondemand::value c : r) {
      if (j >= width) Refuse("cells");
      const int col = t.column[j++];
      if (col >= 0) {
        double d;
        if (c.get_double().get(d)) {
          if (!c.is_null()) Refuse("number");
          d = std::numeric_limits<double>::quiet_NaN();
        }
        t.numbers[static_cast<std::size_t>(col)].push_back(d);
      } else {
        std::string_view s;
        if (c.get_string().get(s) && !c.is_null()) Refuse("text");
        TextColumn& tc = t.texts[static_cast<std::size_t>(~col)];
        tc.arena.append(s);
        tc.ends.push_back(static_cast<std::uint32_t>(tc.arena.size()));
      }
    }
    if (j != width) Refuse("cells");
    ++t.rows;
  }
}

PlainReply PlainColumns(ondemand::parser& parser, const simdjson::padded_string& line) {
  ondemand::document doc = parser.iterate(line);
  ondemand::object reply = doc.get_object();
  if (static_cast<std::int64_t>(reply["id"].get_int64()) != 1) Refuse("id");
  PlainReply out;
  ondemand::array value = reply["result"]["value"].get_array();
  std::size_t k = 0;
  for (ondemand::value e : value) {
    if (k == 0) out.status = e.get_int64();
    else if (k == 1) out.message = std::string(std::string_view(e.get_string()));
    else
      for (ondemand::object holder : e.get_array()) {
        PlainTable& t = out.tables.emplace_back();
        ondemand::object packet = holder["packet"].get_object();
        for (auto member : packet) {
          std::string_view key = member.unescaped_key();
          if (key == "fields") PlainFields(member.value().get_array(), t);
          else if (key == "rows") PlainRows(member.value().get_array(), t);
        }
      }
    ++k;
  }
  return out;
}

// --- the old baseline: simdjson On-Demand into the project's variants ---------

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

Variant SimdReply(ondemand::parser& parser, const simdjson::padded_string& line) {
  ondemand::document doc = parser.iterate(line);
  ondemand::object reply = doc.get_object();
  if (static_cast<std::int64_t>(reply["id"].get_int64()) != 1) Bad("id");
  return SimdVariant(reply["result"]["value"]);
}

volatile int sink;

// Whether the product's dataset holds the cells the plain columns hold.
bool SameCells(const ClientDataSet& ds, const PlainTable& t) {
  const Variant data = ds.Data();
  const Packet& p = data.asPacket();
  if (p.rows.size() != t.rows) return false;
  const ColumnTable* cols = p.rows.columns();
  if (!cols) return false;
  for (std::size_t j = 0; j < t.names.size(); ++j) {
    const int f = p.fieldIndex(t.names[j]);
    if (f < 0) return false;
    const Column& c = cols->column(static_cast<std::size_t>(f));
    const int col = t.column[j];
    for (std::size_t i = 0; i < t.rows; ++i) {
      if (col >= 0) {
        if (c.get(i, cols->strings()).toFloat() != t.numbers[static_cast<std::size_t>(col)][i]) return false;
      } else {
        const TextColumn& tc = t.texts[static_cast<std::size_t>(~col)];
        const std::uint32_t b = i == 0 ? 0 : tc.ends[i - 1];
        if (c.stringAt(i, cols->strings()) != std::string_view(tc.arena).substr(b, tc.ends[i] - b)) return false;
      }
    }
  }
  return true;
}

struct Figures {
  int rows = 0;
  std::size_t bytes = 0;
  double product = 1e300, columns = 1e300, variants = 1e300;
  double productDecode = 1e300, columnsDecode = 1e300;
};

// One size: every side once per round, `rounds` rounds; false when the
// decoders disagree.
bool Measure(int rows, int rounds, Figures& out) {
  const std::string line = benchreply::DemoReply(rows);
  // A user reads the socket into a padded buffer: the padding is no copy.
  const simdjson::padded_string padded(line);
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
  auto columns = [&] {
    PlainReply r = PlainColumns(parser, padded);
    sink = static_cast<int>(r.tables[0].rows);
  };
  auto variants = [&] {
    Variant value = SimdReply(parser, padded);
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(value[2][0]);
    sink = ds.RecordCount();
  };
  {
    ClientDataSet a("a"), b("b");
    testdata::DefineProdDesp(a);
    testdata::DefineProdDesp(b);
    a.SetData(call().value[2][0]);
    b.SetData(SimdReply(parser, padded)[2][0]);
    const PlainReply plain = PlainColumns(parser, padded);
    if (!(a.Data() == b.Data()) || a.RecordCount() != rows || plain.tables.size() != 3 ||
        !SameCells(a, plain.tables[0])) {
      std::printf("the decoders disagree at %d rows\n", rows);
      return false;
    }
  }
  out.rows = rows;
  out.bytes = line.size();
  // Interleaved, so that every side meets the same state of the heap and
  // of the machine.
  for (int i = 0; i < rounds; ++i) {
    out.columns = std::min(out.columns, BestMicros(1, columns));
    out.product = std::min(out.product, BestMicros(1, product));
    out.variants = std::min(out.variants, BestMicros(1, variants));
    out.columnsDecode = std::min(out.columnsDecode, BestMicros(1, columns));
    out.productDecode =
        std::min(out.productDecode, BestMicros(1, [&] { sink = static_cast<int>(call().value.size()); }));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --profile N [columns]: only the product's path (or the user's baseline)
  // at 10,000 rows, N times (for perf and instruction counts).
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--profile") {
    const std::string line = benchreply::DemoReply(10000);
    if (argc == 4) {
      if (std::string(argv[3]) != "columns") return 2;
      const simdjson::padded_string padded(line);
      ondemand::parser parser;
      for (int i = std::atoi(argv[2]); i > 0; --i)
        sink = static_cast<int>(PlainColumns(parser, padded).tables[0].rows);
      return 0;
    }
    platform::net::JsonRpcClient client(
        [&](const std::string&, int,
            const platform::net::ConnectOptions&) -> std::unique_ptr<platform::net::Transport> {
          return std::make_unique<ReplayTransport>(line);
        });
    for (int i = std::atoi(argv[2]); i > 0; --i) {
      client.Connect("memória", 1, platform::net::ConnectOptions{});
      auto result = client.CallValue("GetProdDesp", nlohmann::json::array());
      ClientDataSet ds("cdsProdDesp");
      testdata::DefineProdDesp(ds);
      ds.SetData(result.value[2][0]);
      sink = ds.RecordCount();
    }
    return 0;
  }
  // Freed memory stays with the process, so that no side pays for page
  // faults another one caused by giving memory back.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  bool ok = true;
  for (const auto& [rows, rounds] : {std::pair{10000, 15}, std::pair{100000, 7}}) {
    Figures f;
    if (!Measure(rows, rounds, f)) {
      ok = false;
      continue;
    }
    std::printf("GetProdDesp reply of %d demo products, 21 fields (%zu bytes), best of %d:\n", rows, f.bytes, rounds);
    std::printf("  simdjson On-Demand into plain columns      %9.0f us   (the user's baseline)\n", f.columns);
    std::printf("  CallValue + SetData (the screen's path)     %9.0f us   ratio %.2fx (target <= 1.2x)\n", f.product,
                f.product / f.columns);
    std::printf("  simdjson into the project's variants + SetData %6.0f us   ratio to it %.2fx (old baseline)\n",
                f.variants, f.product / f.variants);
    std::printf("  decoding alone: CallValue %9.0f us, ratio %.2fx to the plain columns\n", f.productDecode,
                f.productDecode / f.columnsDecode);
  }
  return ok ? 0 : 1;
}
