#pragma once
// The GetProdDesp reply line the demo server sends for an expense type of
// `rows` products (server/DemoData.cpp's products and values): 21 fields,
// tree codes, codes and names distinct per row (names with accents), the
// twelve months the demo's deterministic multiples of 10; wrapped as the
// server wraps it, [0, "", [products, totals, branch data]] in a JSON-RPC
// reply with id 1.

#include <string>

#include "CLI/SRC/BRV/BRV10000/Meses.h"
#include "platform/data/JsonText.h"
#include "platform/data/Packet.h"

namespace benchreply {

inline std::string Pad(int n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

inline std::string DemoReply(int rows) {
  using namespace platform::data;
  static const char* const kItems[] = {"Resma de papel A4 75 g", "Caneta esferográfica azul", "Grampeador de mesa",
                                       "Pasta suspensa",         "Bloco de anotações",        "Envelope pardo"};
  Packet p;
  p.fields = {{"CDARVPROD", FieldType::String, 10},      {"CDDESPPREV", FieldType::String, 3},
              {"CDVERSORCAOP", FieldType::Float, 0},     {"NRANOORCAOP", FieldType::String, 4},
              {"CDFILIAL", FieldType::String, 4},        {"NRSEQITEMORCA", FieldType::String, 10},
              {"NRPRODITEMORCAOP", FieldType::Float, 0}, {"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 50}};
  for (const char* m : Cli_Brv10395::kMeses)
    p.fields.push_back({std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  std::vector<Row> list;
  list.reserve(static_cast<std::size_t>(rows));
  for (int i = 1; i <= rows; ++i) {
    const int n = i - 1;
    char tree[16];
    std::snprintf(tree, sizeof tree, "%d.%02d.%03d", n / (20 * 99) + 1, (n / 20) % 99 + 1, n % 20 + 1);
    Row r;
    r.reserve(21);
    r.emplace_back(std::string(tree));
    r.emplace_back("001");
    r.emplace_back(1.0);
    r.emplace_back("2026");
    r.emplace_back("0001");
    r.emplace_back("1");
    r.emplace_back(static_cast<double>(i));
    r.emplace_back(Pad(i, 6));
    r.emplace_back(std::string(kItems[static_cast<std::size_t>(n) % 6]) + " - ref. " + Pad(i, 4));
    for (int m = 0; m < 12; ++m) r.emplace_back(static_cast<double>(((i * 37 + m * 53 + 11 + 7) % 500) * 10));
    list.push_back(std::move(r));
  }
  p.rows = PacketRows(std::move(list));
  Packet totals;
  Row t;
  for (int m = 0; m < 12; ++m) {
    totals.fields.push_back({"VRTOTAL" + std::to_string(m), FieldType::Float, 0});
    t.emplace_back(12345.5 * m);
  }
  totals.rows.push_back(std::move(t));
  Packet branch;
  branch.fields = {{"CDFILIAL", FieldType::String, 4}, {"NMFILIAL", FieldType::String, 30}};
  branch.rows.push_back({Variant("0001"), Variant("Matriz São Paulo")});
  const Variant value = Variant::array(
      {Variant(0), Variant(""),
       Variant::array({Variant(std::move(p)), Variant(std::move(totals)), Variant(std::move(branch))})});
  std::string line = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"value\":";
  json_text::appendVariant(line, value);
  line += "}}";
  return line;
}

}  // namespace benchreply
