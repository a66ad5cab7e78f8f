#pragma once
// The embedded screen opened on a scripted server on loopback with a given
// number of products, for the package's benchmarks: GetProdDesp answers the
// rows, the month totals and no branch data; every save is accepted.

#include <string>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "platform/data/Packet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedFrontEnd.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"

extern "C" {
void Initialize();
void Finalize();
}

namespace bench::package {

// `rows` products with 10 in every month. Scattered: the tree codes and
// the names are not in the products' order (for sorting), otherwise one
// tree code and names in order.
inline platform::data::Packet Produtos(int rows, bool scattered) {
  using platform::data::FieldType;
  platform::data::Packet p;
  p.fields = {{"CDARVPROD", FieldType::String, 10},
              {"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 50}};
  for (const char* m : Cli_Brv10395::kMeses)
    p.fields.push_back({std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  p.rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    platform::data::Row r;
    r.reserve(15);
    r.emplace_back(scattered ? std::to_string(1000000 + (i * 7919) % rows) : std::string("1.01.001"));
    r.emplace_back(std::to_string(100000 + i));
    r.emplace_back("Produto " + std::to_string(scattered ? (i * 104729) % rows : i));
    for (int m = 0; m < 12; ++m) r.emplace_back(10.0);
    p.rows.push_back(std::move(r));
  }
  return p;
}

inline platform::data::Packet Totais(int rows) {
  platform::data::Packet p;
  for (const char* m : Cli_Brv10395::kMeses)
    p.fields.push_back({std::string("VRTOTAL") + m, platform::data::FieldType::Float, 0});
  p.rows.push_back(platform::data::Row(12, platform::data::Variant(10.0 * rows)));
  return p;
}

// Opens the embedded screen on `rows` products and runs
// work(form, server) while it is shown; the screen closes after.
template <class Work>
void OnEmbeddedScreen(int rows, bool scattered, Work work) {
  using platform::data::Packet;
  using platform::data::Variant;
  tests::support::ScriptedServer server;
  tests::support::ScopedServerSettings settings(server);
  const Variant payload =
      tests::support::Envelope(0, "",
                               Variant{Variant(Produtos(rows, scattered)), Variant(Totais(rows)), Variant(Packet{})});
  server.Answer("GetProdDesp", tests::support::Reply::Value(payload));
  server.Answer("GetMaiorVersao", tests::support::Reply::Accepted(Variant(Packet{})));
  server.Answer("SetProdDesp", tests::support::Reply::Accepted());
  platform::ui::ScriptedFrontEnd fe;
  platform::ui::app().Reset();
  platform::ui::app().SetFrontEnd(&fe);
  Initialize();
  fe.OnModalNext([&](platform::ui::Form& form) { work(dynamic_cast<Cli_Brv10395::TfrmProdDesp&>(form), server); });
  Cli_Brv10395::criaProdDesp("2009", "3", "0001", "Material", "1", "001", "D", "BRV10000");
  platform::ui::app().Reset();
  Finalize();
  platform::ui::app().SetFrontEnd(nullptr);
}

}  // namespace bench::package
