// A paste of a block of 12 months over 200 product rows of the embedded
// screen, in the Qt front end against the browser, in one run:
//
//   Qt: the package in this process with the Qt front end (as brv-host runs
//   it), the first row's JAN cell clicked, the block on the X clipboard,
//   Ctrl+V pressed on the grid; from the key to the repaint after it.
//   Browser: headless Chromium through brv-web (which runs brv-host --ui
//   driver), the same cell made current, a paste event carrying the block;
//   from the event to the frame after the one showing the last row pasted
//   (bench/qt/web-paste.js).
//
// Both save every row through the same brv-server, one save a row (the
// screen's own post). Each run pastes other values, so that every row
// changes; after each run the database must hold the block's values in all
// 200 rows, or the run counts as failed. Runs alternate Qt, browser, Qt...;
// medians and the ratio Qt / browser. Target: <= 1.2.
//
//   bench_qt_paste [RUNS]        (5 each by default)
//   bench_qt_paste --qt-only N   N Qt pastes alone (for a profile)

#include <sqlite3.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DemoServer.h"
#include "PackagePlugin.h"
#include "XvfbDisplay.h"
#include "common/BenchDatabase.h"
#include "frontends/qt/DataGridModel.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

namespace {

constexpr int kRows = 200;
const std::vector<std::string> kEntry = {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"};
const char* const kMonths[12] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The value a run pastes into month m: whole, below 1,000 (shown "NNN,00").
int ValueOf(int run, int month) { return 100 + (run * 12 + month) % 800; }

std::string Block(int run) {
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    for (int m = 0; m < 12; ++m) text += (m ? "\t" : "") + std::to_string(ValueOf(run, m));
    text += "\r\n";
  }
  return text;
}

// Rows of the item holding exactly the run's values in every month.
int RowsStored(const std::string& dbFile, int run) {
  std::string sql =
      "SELECT COUNT(*) FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 "
      "AND CDFILIAL = '0001' AND CDDESPPREV = '001'";
  for (int m = 0; m < 12; ++m)
    sql += std::string(" AND VRORCAMENTO") + kMonths[m] + " = " + std::to_string(ValueOf(run, m));
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return count;
}

// One Qt paste: opens the screen, pastes, closes it. Milliseconds, or -1.
double QtPaste(frontends::qt::QtFrontEnd& fe, qttest::PackagePlugin& plugin, int run) {
  double ms = -1;
  const QString block = QString::fromStdString(Block(run));
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    platform::ui::Form* form = platform::ui::app().FindForm("frmProdDesp");
    frontends::qt::FormWindow* w = form ? fe.WindowOf(*form) : nullptr;
    if (!w || !w->isVisible() || !w->Painted() || fe.ProgressVisible()) return;
    auto* grid = w->findChild<frontends::qt::GridView*>("dbgPadrao");
    if (!grid || grid->model()->rowCount() < kRows) return;
    poll.stop();
    int jan = -1;
    const auto& cols = grid->Model().Columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
      if (cols[i].fieldName == "VRORCAMENTOJAN") jan = static_cast<int>(i);
    const QModelIndex cell = grid->model()->index(0, jan);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QGuiApplication::clipboard()->setText(block);
    QElapsedTimer t;
    t.start();
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);  // returns when every row is saved
    grid->viewport()->repaint();
    ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    w->close();
  });
  poll.start();
  plugin.CallStrings("criaProdDesp", kEntry);
  return ms;
}

// One browser paste through brv-web. Milliseconds, or -1.
double BrowserPaste(const std::string& url, const std::string& passwordFile, const std::string& dir, int run) {
  const std::string blockFile = dir + "/block.txt";
  std::ofstream(blockFile, std::ios::binary) << Block(run);
  int status = 0;
  const std::string last = std::to_string(ValueOf(run, 11)) + ",00";
  const std::string out = qttest::RunAndRead({"/usr/bin/env", "node", BRV_WEB_PASTE_SCRIPT, url, passwordFile,
                                              blockFile, std::to_string(kRows - 1), last},
                                             &status);
  std::smatch m;
  if (status != 0 || !std::regex_search(out, m, std::regex("\"ms\":([0-9.]+)"))) {
    std::fprintf(stderr, "web-paste.js failed (%d):\n%s\n", status, out.c_str());
    return -1;
  }
  return std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const bool qtOnly = argc > 2 && std::string(argv[1]) == "--qt-only";
  const int runs = std::max(1, argc > 1 ? std::atoi(argv[qtOnly ? 2 : 1]) : 5);
  qttest::XvfbDisplay display;
  if (!display.Start()) {
    std::fprintf(stderr, "no X display: %s\n", display.Error().c_str());
    return 1;
  }
  const std::string dir = qttest::MakeScratchDir("brv-qt-paste");
  std::string dbFile, passwordFile;
  if (!benchdb::MakeDatabase(dir, kRows, &dbFile, &passwordFile)) return 1;
  qttest::DemoServer server(BRV_SERVER_EXE);
  if (!server.StartOn(dbFile, passwordFile)) {
    std::fprintf(stderr, "%s\n", server.Error().c_str());
    return 1;
  }
  qttest::ChildProcess web;
  std::string url;
  if (!qtOnly) {
    if (!web.Start({BRV_WEB_EXE, "--listen", "127.0.0.1:0", "--server-port", std::to_string(server.Port()), "--host",
                    BRV_HOST_EXE, "--static", BRV_WEB_STATIC, "--expense-name", "Material de Escritório"},
                   {}, dir + "/web.log") ||
        !web.WaitForOutput("listening on", std::chrono::seconds(30))) {
      std::fprintf(stderr, "brv-web did not start:\n%s\n", web.Output().c_str());
      return 1;
    }
    std::smatch m;
    const std::string out = web.Output();
    if (!std::regex_search(out, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) return 1;
    url = "http://127.0.0.1:" + std::string(m[1]);
  }

  server.ExportEnv();
  ::setenv("DISPLAY", display.Name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int qtArgc = 1;
  char arg0[] = "bench_qt_paste";
  char* qtArgv[] = {arg0, nullptr};
  auto fe = std::make_unique<frontends::qt::QtFrontEnd>(qtArgc, qtArgv);
  platform::ui::app().SetFrontEnd(fe.get());
  std::string error;
  qttest::PackagePlugin* plugin = qttest::PackagePlugin::Get(&error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::vector<double> qt, browser;
  bool ok = true;
  int run = 0;
  auto check = [&](double ms, const char* side) {
    const int stored = RowsStored(dbFile, run);
    if (ms < 0 || stored != kRows) {
      std::fprintf(stderr, "%s run %d: %.1f ms, %d of %d rows stored\n", side, run, ms, stored, kRows);
      ok = false;
    }
    ++run;
    return ms;
  };
  std::printf("Paste of %d rows x 12 months into the embedded screen, each row saved (median of %d)\n", kRows, runs);
  for (int i = 0; i < runs && ok; ++i) {
    qt.push_back(check(QtPaste(*fe, *plugin, run), "Qt"));
    if (!qtOnly && ok) browser.push_back(check(BrowserPaste(url, passwordFile, dir, run), "browser"));
  }
  std::printf("  Qt front end:      %8.1f ms\n", Median(qt));
  if (!qtOnly) {
    std::printf("  browser (brv-web): %8.1f ms\n", Median(browser));
    if (ok) std::printf("  ratio Qt / browser: %.2f (target <= 1.20)\n", Median(qt) / Median(browser));
  }
  platform::ui::app().Reset();
  platform::ui::app().SetFrontEnd(nullptr);
  fe.reset();
  web.Stop();
  server.Stop();
  qttest::RemoveTree(dir);
  return ok ? 0 : 1;
}
