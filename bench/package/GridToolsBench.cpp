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

#include "EmbeddedScreen.h"
#include "platform/data/NumberFormat.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UserInput.h"

namespace {

using platform::data::Variant;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Opens the embedded screen on `rows` products in scattered order.
template <class Work>
void OnScreen(int rows, Work work) {
  bench::package::OnEmbeddedScreen(rows, true, [&](Cli_Brv10395::TfrmProdDesp& f, auto&) { work(f); });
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
