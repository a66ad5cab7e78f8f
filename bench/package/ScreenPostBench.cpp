// What one posted month cell costs in the embedded screen (totals update
// plus the automatic save of its change set over loopback) with 100 and
// with 20,000 product rows, side by side. The cost must not grow with the
// rows; for scale, one pass summing a month over all rows is shown too
// (what recomputing a total from the rows would add to every post).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EmbeddedScreen.h"
#include "platform/ui/UserInput.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double postMicros = 0;  // per post, median of rounds
  double sumMicros = 0;   // one pass over every row
};

Figures Measure(int rows, int posts) {
  Figures out;
  bench::package::OnEmbeddedScreen(
      rows, false, [&](Cli_Brv10395::TfrmProdDesp& f, tests::support::ScriptedServer& server) {
        using platform::ui::UserInput;
        std::vector<double> samples;
        for (int i = 0; i < posts; ++i) {
          const int row = (i * 7919) % rows;
          // A new value each time, typed outside the timing; the timed Enter
          // posts the row: totals update and automatic save.
          UserInput::GridCell(*f.dbgPadrao, row, "VRORCAMENTOJAN", std::to_string(11 + i));
          const auto t0 = Clock::now();
          UserInput::Key(*f.dbgPadrao, platform::ui::KeyStroke::Of(platform::ui::Key::Enter));
          samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::sort(samples.begin(), samples.end());
        out.postMicros = samples[samples.size() / 2];
        const auto t0 = Clock::now();
        double sum = 0;
        for (int r = 0; r < f.cdsProdDesp->RecordCount(); ++r)
          sum += f.cdsProdDespVRORCAMENTO[0]->ValueAt(r).toFloat();
        out.sumMicros = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (sum < 0) std::printf("impossible\n");
        if (server.Calls("SetProdDesp").size() != static_cast<std::size_t>(posts))
          std::fprintf(stderr, "%d rows: %zu saves for %d posts\n", rows, server.Calls("SetProdDesp").size(), posts);
      });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int small = 100, large = argc > 1 ? std::atoi(argv[1]) : 20000, posts = 300, rounds = 5;
  // Rounds alternate the two sizes; the best round of each counts, so that
  // load from other processes on the machine weighs less.
  Figures a{1e300, 1e300}, b{1e300, 1e300};
  for (int r = 0; r < rounds; ++r) {
    const Figures x = Measure(small, posts);
    const Figures y = Measure(large, posts);
    a = {std::min(a.postMicros, x.postMicros), std::min(a.sumMicros, x.sumMicros)};
    b = {std::min(b.postMicros, y.postMicros), std::min(b.sumMicros, y.sumMicros)};
  }
  std::printf("rows      post (median, us)   sum over rows (us)\n");
  std::printf("%6d    %10.1f          %10.1f\n", small, a.postMicros, a.sumMicros);
  std::printf("%6d    %10.1f          %10.1f\n", large, b.postMicros, b.sumMicros);
  std::printf("post cost ratio %d/%d rows: %.2f (1.00 means independent of the rows)\n", large, small,
              b.postMicros / a.postMicros);
  std::printf("a total recomputed from the rows at %d rows would add %.0f%% to each post\n", large,
              100.0 * b.sumMicros / b.postMicros);
  return 0;
}
