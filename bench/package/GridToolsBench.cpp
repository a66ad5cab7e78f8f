// The planner's grid tools on the embedded screen with a scripted server on
// loopback, side by side in one run:
//   - a paste of twelve months over 2,000 rows against typing and posting
//     the same 2,000 rows one by one through the same screen (each row's
//     twelve cells typed, then the move to the next row posts it and the
//     screen saves it); target: the paste at most 1.2x;
//   - sorting 10,000 rows (a view of the dataset) against loading them into
//     the dataset from their packet; target: at most a fifth.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "platform/data/NumberFormat.h"
#include "platform/data/Packet.h"
#include "platform/ui/Application.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/ScriptedFrontEnd.h"
#include "platform/ui/UserInput.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"

extern "C" {
void Initialize();
void Finalize();
}

namespace {

using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Variant;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Packet Produtos(int rows) {
  Packet p;
  p.fields = {{"CDARVPROD", FieldType::String, 10}, {"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 50}};
  for (const char* m : Cli_Brv10395::kMeses) p.fields.push_back({std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  for (int i = 0; i < rows; ++i) {
    platform::data::Row r;
    r.emplace_back(std::to_string(1000000 + (i * 7919) % rows));
    r.emplace_back(std::to_string(100000 + i));
    r.emplace_back("Produto " + std::to_string((i * 104729) % rows));
    for (int m = 0; m < 12; ++m) r.emplace_back(10.0);
    p.rows.push_back(std::move(r));
  }
  return p;
}

Packet Totais(int rows) {
  Packet p;
  for (const char* m : Cli_Brv10395::kMeses) p.fields.push_back({std::string("VRTOTAL") + m, FieldType::Float, 0});
  p.rows.push_back(platform::data::Row(12, Variant(10.0 * rows)));
  return p;
}

// Opens the embedded screen on `rows` products and runs work on it.
template <class Work>
void OnScreen(int rows, Work work) {
  tests::support::ScriptedServer server;
  tests::support::ScopedServerSettings settings(server);
  const Variant payload = tests::support::Envelope(
      0, "", Variant{Variant(Produtos(rows)), Variant(Totais(rows)), Variant(Packet{})});
  server.Answer("GetProdDesp", tests::support::Reply::Value(payload));
  server.Answer("GetMaiorVersao", tests::support::Reply::Accepted(Variant(Packet{})));
  server.Answer("SetProdDesp", tests::support::Reply::Accepted());
  platform::ui::ScriptedFrontEnd fe;
  platform::ui::app().Reset();
  platform::ui::app().SetFrontEnd(&fe);
  Initialize();
  fe.OnModalNext([&](platform::ui::Form& form) { work(dynamic_cast<Cli_Brv10395::TfrmProdDesp&>(form)); });
  Cli_Brv10395::criaProdDesp("2009", "3", "0001", "Material", "1", "001", "D", "BRV10000");
  platform::ui::app().Reset();
  Finalize();
  platform::ui::app().SetFrontEnd(nullptr);
}

std::string Valor(int row, int month) {
  return platform::data::FormatGeneral(static_cast<double>((row * 31 + month * 7) % 5000) + 0.25);
}

double Paste(int rows) {
  double seconds = 0;
  OnScreen(rows, [&](Cli_Brv10395::TfrmProdDesp& f) {
    std::string block;
    for (int r = 0; r < rows; ++r) {
      for (int m = 0; m < 12; ++m) block += (m ? "\t" : "") + Valor(r, m);
      block += "\r\n";
    }
    platform::ui::UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "");
    platform::ui::app().SetClipboardText(block);
    const auto t0 = Clock::now();
    platform::ui::UserInput::Key(*f.dbgPadrao, *platform::ui::KeyStroke::Parse("Ctrl+V"));
    seconds = Seconds(t0);
  });
  return seconds;
}

double Typing(int rows) {
  double seconds = 0;
  OnScreen(rows, [&](Cli_Brv10395::TfrmProdDesp& f) {
    using platform::ui::UserInput;
    const auto t0 = Clock::now();
    for (int r = 0; r < rows; ++r)
      for (int m = 0; m < 12; ++m)
        UserInput::GridCell(*f.dbgPadrao, r, std::string("VRORCAMENTO") + Cli_Brv10395::kMeses[m], Valor(r, m));
    UserInput::Key(*f.dbgPadrao, platform::ui::KeyStroke::Of(platform::ui::Key::Enter));
    seconds = Seconds(t0);
  });
  return seconds;
}

struct SortFigures {
  double load = 0, sort = 0;
};

SortFigures Sort(int rows) {
  SortFigures out;
  OnScreen(rows, [&](Cli_Brv10395::TfrmProdDesp& f) {
    const Variant data = f.cdsProdDesp->Data();
    auto t0 = Clock::now();
    f.cdsProdDesp->SetData(data);
    out.load = Seconds(t0);
    t0 = Clock::now();
    f.Ferramentas().SortBy(1, false);  // by product name
    out.sort = Seconds(t0);
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int sortRows = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = 3;
  // Rounds alternate the two ways; the best round of each counts, so that
  // other load on the machine weighs less.
  double paste = 1e300, typing = 1e300;
  SortFigures sort{1e300, 1e300};
  for (int i = 0; i < rounds; ++i) {
    paste = std::min(paste, Paste(rows));
    typing = std::min(typing, Typing(rows));
    SortFigures s = Sort(sortRows);
    sort = {std::min(sort.load, s.load), std::min(sort.sort, s.sort)};
  }
  std::printf("12 months x %d rows, each row posted and saved over loopback\n", rows);
  std::printf("  typed cell by cell: %8.1f ms\n", typing * 1e3);
  std::printf("  pasted as a block:  %8.1f ms   ratio paste/typing %.2f (target <= 1.20)\n", paste * 1e3,
              paste / typing);
  std::printf("%d rows\n", sortRows);
  std::printf("  loaded from their packet: %8.2f ms\n", sort.load * 1e3);
  std::printf("  sorted by name:           %8.2f ms   ratio sort/load %.2f (target <= 0.20)\n", sort.sort * 1e3,
              sort.sort / sort.load);
  return 0;
}
