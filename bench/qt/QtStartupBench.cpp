// Benchmarks of the Qt front end, printed side by side with their ratios:
//
//  1. Start-up: time from starting brv-host (embedded mode, Qt front end)
//     to the first painted window, with 2,000 and with 10,000 products in
//     the expense type. The screen's set-up loads every product before the
//     window shows, so this is process start + connection + first load +
//     building the window + first paint. Median of several runs each.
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
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DemoServer.h"
#include "TestForm.h"
#include "XvfbDisplay.h"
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

// A database whose expense type 001 holds `products` products, all with
// budget rows for branch 0001; the demo operator's password in a file.
bool MakeDatabase(const std::string& dir, int products, std::string* dbFile, std::string* passwordFile) {
  *dbFile = dir + "/brv.sqlite";
  *passwordFile = dir + "/operator-password";
  try {
    server::password::initialise();
    auto db = server::DatabaseUrl::parse("sqlite:" + *dbFile).factory()();
    server::schema::migrate(*db);
    server::DemoSpec spec;
    spec.branches = 2;
    spec.expenses = 1;
    spec.products = products;
    spec.branchesWithRows = 1;
    const std::string password = server::password::random();
    server::DemoData::fill(*db, spec, server::password::hash(password));
    std::ofstream out(*passwordFile);
    out << password;
    out.close();
    ::chmod(passwordFile->c_str(), 0600);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot build the database: %s\n", e.what());
    return false;
  }
  return true;
}

// Milliseconds from the start of brv-host to its first painted window, or
// a negative number when it did not paint within a minute.
double TimeToFirstPaint(const qttest::DemoServer& server, const std::string& display, const std::string& log) {
  auto env = server.Env();
  env["DISPLAY"] = display;
  env["BRV_QT_PAINT_LOG"] = "1";
  env["QT_QPA_PLATFORM"] = "xcb";
  qttest::ChildProcess host;
  const auto start = Clock::now();
  if (!host.Start({BRV_HOST_EXE, "--ui", "qt", "criaProdDesp", "2026", "1", "0001", "Material de Escritório", "1",
                   "001", "D", "BRV10000"},
                  env, log))
    return -1;
  if (!host.WaitForOutput("painted frmProdDesp", std::chrono::seconds(60))) {
    std::fprintf(stderr, "brv-host did not paint:\n%s\n", host.Output().c_str());
    return -1;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  host.Stop();
  return ms;
}

double StartupMedian(int products, const std::string& display, int runs) {
  const std::string dir = qttest::MakeScratchDir("brv-qt-bench");
  std::string dbFile, passwordFile;
  double result = -1;
  if (MakeDatabase(dir, products, &dbFile, &passwordFile)) {
    qttest::DemoServer server(BRV_SERVER_EXE);
    if (!server.StartOn(dbFile, passwordFile)) {
      std::fprintf(stderr, "%s\n", server.Error().c_str());
    } else {
      std::vector<double> times;
      TimeToFirstPaint(server, display, dir + "/warm.log");  // warms the caches
      for (int i = 0; i < runs; ++i) {
        const double ms = TimeToFirstPaint(server, display, dir + "/host.log");
        if (ms < 0) break;
        times.push_back(ms);
      }
      if (static_cast<int>(times.size()) == runs) result = Median(times);
    }
  }
  qttest::RemoveTree(dir);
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
  int runs = 5;
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  qttest::XvfbDisplay display;
  if (!display.Start()) {
    std::fprintf(stderr, "no X display: %s\n", display.Error().c_str());
    return 1;
  }

  std::printf("Start-up of brv-host (Qt, embedded) to the first painted window, median of %d runs\n", runs);
  const double small = StartupMedian(2000, display.Name(), runs);
  const double large = StartupMedian(10000, display.Name(), runs);
  std::printf("  %6d products: %8.1f ms\n", 2000, small);
  std::printf("  %6d products: %8.1f ms\n", 10000, large);
  if (small > 0 && large > 0) std::printf("  ratio 10,000 / 2,000: %.2f (products ratio 5.00)\n", large / small);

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
  return small > 0 && large > 0 ? 0 : 1;
}
