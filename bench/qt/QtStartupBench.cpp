// Benchmarks of the Qt front end, printed side by side with their ratios:
//
//  1. Start-up: time from starting brv-host (embedded mode, Qt front end)
//     to the first painted window, with 2,000, 10,000, 100,000 and
//     1,000,000 products in the expense type. The screen's set-up loads
//     every product before the window shows, so this is process start +
//     connection + first load + building the window + first paint. Median
//     of several runs each, the sizes' runs alternating.
//     Target: 100,000 at most 400 ms where 2,000 takes about 120 ms (ratio
//     <= 3.3); 1,000,000 at most 1.2 s and at most 4x 100,000. With it the
//     peak memory (VmHWM) of that brv-host, and of `brv-host --ui driver`
//     opening the same screen (read once its modal event is out): target
//     40 MiB at 100,000; the bytes per row are (VmHWM(N) - VmHWM(2,000)) /
//     (N - 2,000) at 100,000 and at 1,000,000 (target 120 bytes for the Qt
//     host), the 2,000 figure being mostly the program's own baseline
//     (libraries, Qt, the package). The Qt host's resident set at its first
//     paint is split into heap, mapped files and shared memory: most of that
//     baseline is pages of shared libraries, which the kernel maps 64 KiB
//     around each page touched.
//  2. Scrolling: a grid over 2,000 and over 10,000 rows, jumped to 200
//     places and repainted each time; the time per repaint should not grow
//     with the number of rows (the view asks for the visible cells only).
//
// Runs on a private Xvfb display; needs brv-server and brv-host built.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DemoServer.h"
#include "TestForm.h"
#include "XvfbDisplay.h"
#include "common/BenchDatabase.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"
#include "server/DatabaseUrl.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


const std::vector<std::string> kEntry = {"criaProdDesp", "2026", "1",       "0001", "Material de Escritório", "1",
                                         "001",          "D",    "BRV10000"};

// A field of /proc/PID/status in KiB (0 when unknown): VmHWM is the peak
// resident size; RssAnon, RssFile and RssShmem split the current one into
// heap and other private memory, pages of mapped files (libraries, fonts)
// and shared memory (the window's backing store on X).
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

long VmHwmKiB(pid_t pid) { return StatusKiB(pid, "VmHWM"); }

// The resident set of a process split by kind, in KiB.
struct Resident {
  long anon = 0, file = 0, shmem = 0;
};

Resident ResidentOf(pid_t pid) {
  return {StatusKiB(pid, "RssAnon"), StatusKiB(pid, "RssFile"), StatusKiB(pid, "RssShmem")};
}

// Milliseconds from the start of brv-host to its first painted window, or
// a negative number when it did not paint within a minute; its VmHWM then
// into *hwmKiB.
double TimeToFirstPaint(const qttest::DemoServer& server, const std::string& display, const std::string& log,
                        long* hwmKiB = nullptr, Resident* resident = nullptr) {
  auto env = server.Env();
  env["DISPLAY"] = display;
  env["BRV_QT_PAINT_LOG"] = "1";
  env["QT_QPA_PLATFORM"] = "xcb";
  qttest::ChildProcess host;
  const auto start = Clock::now();
  std::vector<std::string> args = {BRV_HOST_EXE, "--ui", "qt"};
  args.insert(args.end(), kEntry.begin(), kEntry.end());
  if (!host.Start(args, env, log)) return -1;
  if (!host.WaitForOutput("painted frmProdDesp", std::chrono::seconds(60))) {
    std::fprintf(stderr, "brv-host did not paint:\n%s\n", host.Output().c_str());
    return -1;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (hwmKiB) *hwmKiB = VmHwmKiB(host.Pid());
  if (resident) *resident = ResidentOf(host.Pid());
  host.Stop();
  return ms;
}

// VmHWM in KiB of `brv-host --ui driver` once the screen is open, loaded
// (its modal event written); 0 when it did not open within a minute.
long DriverHwmKiB(const qttest::DemoServer& server, const std::string& log, double* openMs) {
  qttest::ChildProcess host;
  const auto start = Clock::now();
  std::vector<std::string> args = {BRV_HOST_EXE, "--ui", "driver"};
  args.insert(args.end(), kEntry.begin(), kEntry.end());
  if (!host.Start(args, server.Env(), log, /*inputPipe=*/true)) return 0;
  if (!host.WaitForOutput("\"form\":\"frmProdDesp\"", std::chrono::seconds(60))) {
    std::fprintf(stderr, "brv-host --ui driver did not open the screen:\n%s\n", host.Output().c_str());
    return 0;
  }
  *openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const long kib = VmHwmKiB(host.Pid());
  host.CloseInput();  // the end of input closes the screen
  host.Wait(std::chrono::seconds(10));
  host.Stop();
  return kib;
}

struct Startup {
  double ms = -1;       // median time to the first paint
  long qtKiB = 0;       // VmHWM of the Qt host (median run)
  long driverKiB = 0;   // VmHWM of the driver host
  double driverMs = 0;  // the driver host's start to its screen open and loaded (one run)
  Resident qtResident;  // the Qt host's resident set at its first paint (last run)
};

// The sizes' runs alternate (one of each, then again), so that a change of
// the machine's load between them moves every size alike, not one.
std::vector<Startup> StartupMedians(const std::vector<int>& sizes, const std::string& display, int runs) {
  struct Size {
    std::string dir, dbFile, passwordFile, log;
    std::unique_ptr<qttest::DemoServer> server;
    std::vector<double> times, hwm;
  };
  std::vector<Size> all(sizes.size());
  std::vector<Startup> result(sizes.size());
  bool ready = true;
  for (std::size_t i = 0; i < sizes.size() && ready; ++i) {
    Size& z = all[i];
    z.dir = qttest::MakeScratchDir("brv-qt-bench");
    z.log = z.dir + "/host.log";
    ready = benchdb::MakeDatabase(z.dir, sizes[i], &z.dbFile, &z.passwordFile);
    if (!ready) break;
    z.server = std::make_unique<qttest::DemoServer>(BRV_SERVER_EXE);
    ready = z.server->StartOn(z.dbFile, z.passwordFile);
    if (!ready) std::fprintf(stderr, "%s\n", z.server->Error().c_str());
    else TimeToFirstPaint(*z.server, display, z.dir + "/warm.log");  // warms the caches
  }
  for (int r = 0; r < runs && ready; ++r)
    for (std::size_t i = 0; i < sizes.size() && ready; ++i) {
      Size& z = all[i];
      // The last run's host, window and session are gone before the next
      // starts: after a run at 100,000 the next run at 2,000 takes 20-30 ms
      // longer for about a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      long kib = 0;
      const double ms = TimeToFirstPaint(*z.server, display, z.log, &kib, &result[i].qtResident);
      ready = ms >= 0;
      z.times.push_back(ms);
      z.hwm.push_back(static_cast<double>(kib));
    }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Size& z = all[i];
    if (ready) {
      result[i].ms = Median(z.times);
      result[i].qtKiB = static_cast<long>(Median(z.hwm));
      result[i].driverKiB = DriverHwmKiB(*z.server, z.dir + "/driver.log", &result[i].driverMs);
    }
    z.server.reset();
    if (!z.dir.empty()) qttest::RemoveTree(z.dir);
  }
  return result;
}

// Microseconds per jump-and-repaint of a grid over `rows` rows.
double ScrollCost(frontends::qt::QtFrontEnd& fe, int rows) {
  auto* form = platform::ui::app().CreateForm<qttest::TestForm>();
  form->Load(rows);
  form->Show();
  auto* window = fe.WindowOf(*form);
  auto* view = window->findChild<QTableView*>("dbgPadrao");
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QCoreApplication::processEvents();
  const int jumps = 200;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < jumps; ++i) {
    form->cds->MoveTo(static_cast<int>((static_cast<long long>(i) * 7919) % rows));
    view->viewport()->repaint();
  }
  const double us = static_cast<double>(t.nsecsElapsed()) / 1000.0 / jumps;
  platform::ui::app().CloseAll();
  platform::ui::app().Reset();
  QCoreApplication::processEvents();
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  // --make-db N DIR: only build the database of N products in DIR (for a
  // profile of brv-server and brv-host by hand) and print how to start them.
  if (argc == 4 && std::string(argv[1]) == "--make-db") {
    std::string dbFile, passwordFile;
    if (!benchdb::MakeDatabase(argv[3], std::atoi(argv[2]), &dbFile, &passwordFile)) return 1;
    std::printf("brv-server --db sqlite:%s --listen 127.0.0.1:0\n", dbFile.c_str());
    std::printf("BRV_OPERATOR=0042 BRV_PASSWORD_FILE=%s brv-host --ui qt|driver", passwordFile.c_str());
    for (const auto& a : kEntry) std::printf(" '%s'", a.c_str());
    std::printf("\n");
    return 0;
  }
  int runs = 5;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  qttest::XvfbDisplay display;
  if (!display.Start()) {
    std::fprintf(stderr, "no X display: %s\n", display.Error().c_str());
    return 1;
  }

  std::printf(
      "Start-up of brv-host (Qt, embedded) to the first painted window, median of %d runs (the sizes "
      "alternating)\n",
      runs);
  const std::vector<Startup> medians = StartupMedians({2000, 10000, 100000, 1000000}, display.Name(), runs);
  const Startup s2k = medians[0], s10k = medians[1], s100k = medians[2], s1m = medians[3];
  const double small = s2k.ms, large = s10k.ms;
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  for (const auto& [n, s] :
       {std::pair{2000, s2k}, std::pair{10000, s10k}, std::pair{100000, s100k}, std::pair{1000000, s1m}})
    std::printf("  %7d products: %8.1f ms   peak memory (VmHWM) Qt host %6.1f MiB, driver host %6.1f MiB\n", n, s.ms,
                mib(s.qtKiB), mib(s.driverKiB));
  if (small > 0 && large > 0) std::printf("  ratio 10,000 / 2,000: %.2f (products ratio 5.00)\n", large / small);
  if (small > 0 && s100k.ms > 0)
    std::printf("  ratio 100,000 / 2,000: %.2f (target <= 3.3: 400 ms where 2,000 takes 120 ms)\n", s100k.ms / small);
  std::printf(
      "  peak memory at 100,000 (target <= 40 MiB): Qt host %.1f MiB, of which %.1f MiB the 2,000-product "
      "baseline; driver host %.1f MiB\n",
      mib(s100k.qtKiB), mib(s2k.qtKiB), mib(s100k.driverKiB));
  std::printf("  bytes per row, (VmHWM(100,000) - VmHWM(2,000)) / 98,000: Qt host %.0f, driver host %.0f\n",
              1024.0 * static_cast<double>(s100k.qtKiB - s2k.qtKiB) / 98000.0,
              1024.0 * static_cast<double>(s100k.driverKiB - s2k.driverKiB) / 98000.0);
  std::printf(
      "  the same screen open and loaded without Qt (driver host, one run): 100,000 %.1f ms, 1,000,000 %.1f ms, "
      "ratio %.2f\n",
      s100k.driverMs, s1m.driverMs, s100k.driverMs > 0 ? s1m.driverMs / s100k.driverMs : 0.0);
  if (s1m.ms > 0 && s100k.ms > 0)
    std::printf(
        "  1,000,000 products: first paint %.1f ms (target <= 1,200 ms), ratio to 100,000: %.2f (target <= 4)\n",
        s1m.ms, s1m.ms / s100k.ms);
  std::printf(
      "  bytes per row, (VmHWM(1,000,000) - VmHWM(2,000)) / 998,000: Qt host %.0f (target <= 120), driver host "
      "%.0f\n",
      1024.0 * static_cast<double>(s1m.qtKiB - s2k.qtKiB) / 998000.0,
      1024.0 * static_cast<double>(s1m.driverKiB - s2k.driverKiB) / 998000.0);
  for (const auto& [n, s] : {std::pair{2000, s2k}, std::pair{100000, s100k}, std::pair{1000000, s1m}})
    std::printf(
        "  Qt host resident at first paint, %7d products: heap and private %.1f MiB, mapped files "
        "(libraries, fonts) %.1f MiB, shared memory (window backing store) %.1f MiB\n",
        n, mib(s.qtResident.anon), mib(s.qtResident.file), mib(s.qtResident.shmem));

  ::setenv("DISPLAY", display.Name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int qtArgc = 1;
  char arg0[] = "bench_qt";
  char* qtArgv[] = {arg0, nullptr};
  auto fe = std::make_unique<frontends::qt::QtFrontEnd>(qtArgc, qtArgv);
  platform::ui::app().SetFrontEnd(fe.get());
  const double scroll2k = ScrollCost(*fe, 2000);
  const double scroll10k = ScrollCost(*fe, 10000);
  std::printf("Grid jump to a row and repaint (200 jumps)\n");
  std::printf("  %6d rows: %8.1f us per repaint\n", 2000, scroll2k);
  std::printf("  %6d rows: %8.1f us per repaint\n", 10000, scroll10k);
  std::printf("  ratio 10,000 / 2,000: %.2f (rows ratio 5.00)\n", scroll10k / scroll2k);
  platform::ui::app().SetFrontEnd(nullptr);
  fe.reset();
  return small > 0 && large > 0 && s100k.ms > 0 && s1m.ms > 0 ? 0 : 1;
}
