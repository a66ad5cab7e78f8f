// brv-host --ui qt as a separate program on the test's X display, against
// the real brv-server with demo data: the screen opens in standalone and in
// embedded mode, the replication dialog opens from a mouse click on the
// screen, and a month typed with real X key events reaches the database, as
// do one copied and pasted through the X clipboard and a spreadsheet's
// block pasted from it, and some 300 keys typed with no delay over 30 rows,
// faster than the rows save, all reach it as typed.
// X input comes from xdotool (skipped when it is missing); the places to
// click are measured on the same screen opened in the test process first,
// which lays out exactly as brv-host does. Screenshots of the whole display
// go to the build folder (tests/qt/screenshots/host-*.png).

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "ChildProcess.h"
#include "DemoDatabase.h"
#include "DemoServerFixture.h"
#include "PackagePlugin.h"
#include "QtTestSupport.h"
#include "frontends/qt/DataGridModel.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

using frontends::qt::FormWindow;
using frontends::qt::GridView;
using platform::ui::app;

namespace {

const std::vector<std::string> kStandalone = {"2026", "1", "", "Material de Escritório", "", "001", "", ""};
const std::vector<std::string> kEmbedded = {"2026", "1",   "0001", "Material de Escritório",
                                            "1",    "001", "D",    "BRV10000"};

std::string Xdotool() {
  for (const char* p : {"/usr/bin/xdotool", "/usr/local/bin/xdotool"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// A picture of the whole display (every program's windows); the path, or
// "" when it could not be taken. *colours: distinct colours in it.
std::string SaveDisplay(const std::string& name, int* colours) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return "";
  const QImage image = screen->grabWindow(0).toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 64; y += 7)
    for (int x = 0; x < image.width() && seen.size() < 64; x += 7) seen.insert(image.pixel(x, y));
  if (colours) *colours = static_cast<int>(seen.size());
  const std::string path = qttest::ScreenshotDir() + "/" + name + ".png";
  return image.save(QString::fromStdString(path), "PNG") ? path : "";
}

class HostTest : public qttest::DemoServerFixture {
 protected:
  void SetUp() override {
    DemoServerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scratch_ = qttest::MakeScratchDir("brv-qt-host");
  }
  void TearDown() override {
    host_.Stop();
    qttest::RemoveTree(scratch_);
    DemoServerFixture::TearDown();
  }

  // Opens the screen in this process, lets measure() read its window, and
  // closes it again.
  void Measure(const std::vector<std::string>& args, const std::function<void(FormWindow&)>& measure) {
    std::string error;
    qttest::PackagePlugin* plugin = qttest::PackagePlugin::Get(&error);
    ASSERT_NE(plugin, nullptr) << error;
    bool measured = false;
    qttest::WhenReady("the screen to measure", [&] {
      platform::ui::Form* f = app().FindForm("frmProdDesp");
      FormWindow* w = f ? fe().WindowOf(*f) : nullptr;
      if (!w || !w->isVisible() || !w->Painted()) return false;
      auto* grid = w->findChild<GridView*>("dbgPadrao");
      if (args[7] == "BRV10000" && (!grid || grid->model()->rowCount() == 0)) return false;
      measure(*w);
      measured = true;
      w->close();
      return true;
    });
    plugin->CallStrings("criaProdDesp", args);
    ASSERT_TRUE(measured);
    qttest::Pump(50);
  }

  void StartHost(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BRV_HOST_EXE, "--ui", "qt", "criaProdDesp"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = server_->Env();
    env["DISPLAY"] = qttest::DisplayName();
    env["BRV_QT_PAINT_LOG"] = "1";
    env["QT_QPA_PLATFORM"] = "xcb";
    ASSERT_TRUE(host_.Start(argv, env, scratch_ + "/host.log"));
  }
  // Waits (pumping this process's own events) for brv-host's line.
  bool WaitForHost(const std::string& text) {
    return qttest::WaitUntil([&] { return host_.Output().find(text) != std::string::npos || !host_.Running(); },
                             30000) &&
           host_.Output().find(text) != std::string::npos;
  }
  std::string HostWindow() {
    int status = 0;
    std::string out =
        qttest::RunAndRead({Xdotool(), "search", "--onlyvisible", "--name", "^Produtos por Tipo de Despesa$"},
                           &status);
    return out.substr(0, out.find('\n'));
  }
  void Click(const std::string& window, QPoint at) {
    qttest::RunAndRead(
        {Xdotool(), "mousemove", "--window", window, std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  }

  std::string scratch_;
  qttest::ChildProcess host_;
};

TEST_F(HostTest, StandaloneScreenAndItsReplicationDialog) {
  QPoint replicar;
  Measure(kStandalone, [&](FormWindow& w) {
    auto* b = w.findChild<QPushButton*>("btnReplicar");
    ASSERT_NE(b, nullptr);
    replicar = b->mapTo(&w, b->rect().center());
  });
  StartHost(kStandalone);
  ASSERT_TRUE(WaitForHost("painted frmProdDesp")) << host_.Output();
  qttest::Pump(300);  // the first load settles
  int colours = 0;
  EXPECT_FALSE(SaveDisplay("host-standalone", &colours).empty());
  EXPECT_GT(colours, 4);

  if (Xdotool().empty()) GTEST_SKIP() << "xdotool is not installed: the dialog is not opened";
  const std::string window = HostWindow();
  ASSERT_FALSE(window.empty());
  Click(window, replicar);
  ASSERT_TRUE(WaitForHost("painted frmReplicaProdDesp")) << host_.Output();
  qttest::Pump(200);
  EXPECT_FALSE(SaveDisplay("host-dialog-replica", &colours).empty());
  EXPECT_TRUE(host_.Running());
}

// Checks pred every 20 ms until it holds or timeoutMs passed; for states of
// other processes (brv-host, the database), which need no events here.
bool PollUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The centre of a grid cell of the screen, in its window's coordinates;
// and the product of that row.
QPoint CellCentre(FormWindow& w, int row, const std::string& field, std::string* product) {
  auto* grid = w.findChild<GridView*>("dbgPadrao");
  if (!grid) return {};
  const auto& cols = grid->Model().Columns();
  int col = -1;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].fieldName == field) col = static_cast<int>(i);
  if (col < 0) return {};
  const QRect r = grid->visualRect(grid->model()->index(row, col));
  auto* cds = app().FindForm("frmProdDesp")->FindDataSet("cdsProdDesp");
  cds->MoveTo(row);
  if (product) *product = cds->FieldByName("CDPRODUTO").AsString();
  return grid->viewport()->mapTo(&w, r.center());
}

TEST_F(HostTest, EmbeddedScreenSavesAMonthTypedWithXKeys) {
  QPoint cell;
  std::string product;
  Measure(kEmbedded, [&](FormWindow& w) { cell = CellCentre(w, 1, "VRORCAMENTOJAN", &product); });
  ASSERT_FALSE(product.empty());
  StartHost(kEmbedded);
  ASSERT_TRUE(WaitForHost("painted frmProdDesp")) << host_.Output();
  qttest::Pump(300);
  int colours = 0;
  EXPECT_FALSE(SaveDisplay("host-embedded", &colours).empty());
  EXPECT_GT(colours, 4);

  if (Xdotool().empty()) GTEST_SKIP() << "xdotool is not installed: no month is typed";
  const std::string window = HostWindow();
  ASSERT_FALSE(window.empty());
  Click(window, cell);
  qttest::RunAndRead({Xdotool(), "type", "--window", window, "--delay", "20", "8765"});
  qttest::RunAndRead({Xdotool(), "key", "--window", window, "Return"});
  EXPECT_TRUE(qttest::WaitUntil([&] { return qttest::StoredJan(server_->DbFile(), product) == 8765.0; }, 10000))
      << "stored: " << qttest::StoredJan(server_->DbFile(), product) << "\n"
      << host_.Output();
  qttest::Pump(200);
  SaveDisplay("host-embedded-edited", &colours);
}

// The X clipboard between the screen and the rest of the desktop: a value
// typed in a month cell is selected with Shift+Home, copied with Ctrl+C
// (this process, another X client, reads it from the clipboard), and
// pasted with Ctrl+V into the next month; both reach the database.
TEST_F(HostTest, EmbeddedScreenCopiesAMonthAndPastesItWithXKeys) {
  QPoint jan, fev;
  std::string product;
  Measure(kEmbedded, [&](FormWindow& w) {
    jan = CellCentre(w, 1, "VRORCAMENTOJAN", &product);
    fev = CellCentre(w, 1, "VRORCAMENTOFEV", nullptr);
  });
  ASSERT_FALSE(product.empty());
  ASSERT_NE(jan, fev);
  if (Xdotool().empty()) GTEST_SKIP() << "xdotool is not installed: no X keys";
  StartHost(kEmbedded);
  ASSERT_TRUE(WaitForHost("painted frmProdDesp")) << host_.Output();
  qttest::Pump(300);
  const std::string window = HostWindow();
  ASSERT_FALSE(window.empty());
  auto keys = [&](std::initializer_list<std::string> names) {
    std::vector<std::string> argv = {Xdotool(), "key", "--window", window, "--delay", "20"};
    argv.insert(argv.end(), names.begin(), names.end());
    qttest::RunAndRead(argv);
  };
  QGuiApplication::clipboard()->setText("nada");
  Click(window, jan);
  qttest::RunAndRead({Xdotool(), "type", "--window", window, "--delay", "20", "4321,5"});
  keys({"shift+Home", "ctrl+c"});
  EXPECT_TRUE(qttest::WaitUntil([] { return QGuiApplication::clipboard()->text() == "4321,5"; }, 5000))
      << "clipboard: " << QGuiApplication::clipboard()->text().toStdString();
  keys({"Return"});
  Click(window, fev);
  keys({"ctrl+v", "Return"});
  auto stored = [&] {
    return qttest::StoredMonth(server_->DbFile(), product, "JAN") == 4321.5 &&
           qttest::StoredMonth(server_->DbFile(), product, "FEV") == 4321.5;
  };
  EXPECT_TRUE(qttest::WaitUntil(stored, 10000))
      << "stored: " << qttest::StoredMonth(server_->DbFile(), product, "JAN") << " / "
      << qttest::StoredMonth(server_->DbFile(), product, "FEV") << "\n"
      << host_.Output();
  qttest::Pump(200);
  int colours = 0;
  SaveDisplay("host-embedded-pasted", &colours);
}

// A block copied from a spreadsheet (2 rows x 3 months, tab-separated,
// CR LF line ends, pt-BR numbers) is on the X clipboard, owned by this
// process; Ctrl+V with real X keys on a month cell pastes it with its
// top-left corner there, and each row is saved on the server.
TEST_F(HostTest, EmbeddedScreenPastesASpreadsheetBlockFromTheXClipboard) {
  QPoint jan;
  std::string first, second;
  Measure(kEmbedded, [&](FormWindow& w) {
    jan = CellCentre(w, 1, "VRORCAMENTOJAN", &first);
    CellCentre(w, 2, "VRORCAMENTOJAN", &second);
  });
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_NE(first, second);
  if (Xdotool().empty()) GTEST_SKIP() << "xdotool is not installed: no X keys";
  StartHost(kEmbedded);
  ASSERT_TRUE(WaitForHost("painted frmProdDesp")) << host_.Output();
  qttest::Pump(300);
  const std::string window = HostWindow();
  ASSERT_FALSE(window.empty());
  QGuiApplication::clipboard()->setText("1.234,5\t2\t3\r\n4\t5,25\t6\r\n");
  Click(window, jan);
  qttest::RunAndRead({Xdotool(), "key", "--window", window, "--delay", "20", "ctrl+v"});
  struct Stored {
    const std::string* product;
    const char* month;
    double value;
  };
  const Stored expected[] = {{&first, "JAN", 1234.5}, {&first, "FEV", 2},     {&first, "MAR", 3},
                             {&second, "JAN", 4},     {&second, "FEV", 5.25}, {&second, "MAR", 6}};
  auto stored = [&] {
    std::string out;
    for (const Stored& e : expected)
      out += *e.product + " " + e.month + "=" +
             std::to_string(qttest::StoredMonth(server_->DbFile(), *e.product, e.month)) + "\n";
    return out;
  };
  auto allStored = [&] {
    for (const Stored& e : expected)
      if (qttest::StoredMonth(server_->DbFile(), *e.product, e.month) != e.value) return false;
    return true;
  };
  EXPECT_TRUE(qttest::WaitUntil(allStored, 10000)) << stored() << host_.Output();
  qttest::Pump(200);
  int colours = 0;
  SaveDisplay("host-embedded-block-pasted", &colours);
}

// Keys typed faster than the rows save (a scanner, a script): a value in
// January of row after row, each row left with Down or with Enter and then
// Down, about 300 keys with no delay between them, all as real X key
// events. Leaving an edited row posts it and saves it on the server while
// the next keys wait in the queue; every value must reach the database as
// typed, none short of its first digit, none in the wrong row.
TEST_F(HostTest, EmbeddedScreenKeepsEveryKeyTypedWhileRowsSave) {
  constexpr int kRows = 30;
  struct Row {
    std::string product;
    std::string typed;               // "12.010,50"
    long long cents = 0;             // what must be stored, in cents
    std::vector<std::string> leave;  // the keys that leave the row
  };
  std::vector<Row> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    const int thousands = 11 + r, units = (r * 37 + 5) % 1000, cents = 1 + (r * 13) % 99;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d,%02d", thousands, units, cents);
    rows[r].typed = text;
    rows[r].cents = (thousands * 1000LL + units) * 100 + cents;
    // Down posts and moves on; Enter posts, then Down moves on.
    rows[r].leave = r % 2 == 0 ? std::vector<std::string>{"Down"} : std::vector<std::string>{"Return", "Down"};
  }
  QPoint cell;
  Measure(kEmbedded, [&](FormWindow& w) {
    cell = CellCentre(w, 0, "VRORCAMENTOJAN", nullptr);
    auto* cds = app().FindForm("frmProdDesp")->FindDataSet("cdsProdDesp");
    ASSERT_GE(cds->RecordCount(), kRows);
    for (int r = 0; r < kRows; ++r) {
      cds->MoveTo(r);
      rows[r].product = cds->FieldByName("CDPRODUTO").AsString();
    }
  });
  ASSERT_FALSE(rows.back().product.empty());
  if (Xdotool().empty()) GTEST_SKIP() << "xdotool is not installed: no X keys";
  StartHost(kEmbedded);
  ASSERT_TRUE(WaitForHost("painted frmProdDesp")) << host_.Output();
  const std::string window = HostWindow();
  ASSERT_FALSE(window.empty());
  // The keys go where the X focus is: the screen's window takes it when shown.
  auto focused = [&] {
    const std::string out = qttest::RunAndRead({Xdotool(), "getwindowfocus"});
    return out.substr(0, out.find('\n'));
  };
  ASSERT_TRUE(PollUntil([&] { return focused() == window; }, 30000))
      << "the X focus is on " << focused() << ", not on " << window;
  Click(window, cell);

  // One xdotool run, the keys as X keyboard events from the X server (the
  // test extension: they go where the X focus is, as a keyboard's do).
  std::vector<std::string> argv = {Xdotool(), "key", "--clearmodifiers", "--delay", "0"};
  std::size_t keys = 0;
  for (const Row& row : rows) {
    for (char c : row.typed) argv.push_back(c == '.' ? "period" : c == ',' ? "comma" : std::string(1, c));
    argv.insert(argv.end(), row.leave.begin(), row.leave.end());
    keys += row.typed.size() + row.leave.size();
  }
  ASSERT_GE(keys, 300u);
  int status = -1;
  const std::string out = qttest::RunAndRead(argv, &status);
  ASSERT_EQ(status, 0) << out;

  auto storedCents = [&](const Row& row) {
    const double v = qttest::StoredJan(server_->DbFile(), row.product);
    return v < 0 ? -1 : std::llround(v * 100);
  };
  // Saves run in order: once the last row holds what was typed into it,
  // every row before it has been saved.
  const bool lastStored =
      PollUntil([&] { return storedCents(rows.back()) == rows.back().cents || !host_.Running(); }, 60000);
  std::string report;
  int lost = 0;
  for (const Row& row : rows) {
    const long long got = storedCents(row);
    if (got == row.cents) continue;
    ++lost;
    char stored[48] = "nothing";
    if (got >= 0) std::snprintf(stored, sizeof stored, "%lld,%02lld", got / 100, got % 100);
    report += row.product + ": typed " + row.typed + ", stored " + stored + "\n";
  }
  EXPECT_TRUE(lastStored) << "the last row was not saved as typed";
  EXPECT_EQ(lost, 0) << lost << " of " << kRows << " rows differ (" << keys << " keys):\n"
                     << report << host_.Output();
  EXPECT_TRUE(host_.Running()) << host_.Output();
}

}  // namespace

namespace {

// No Qt process can start on a display nobody serves: an explicit --ui qt
// fails with a message, the default choice falls back to the driver.
TEST(HostDisplayTest, UnreachableDisplayFailsQtOrFallsBackToTheDriver) {
  const std::string scratch = qttest::MakeScratchDir("brv-qt-nodisplay");
  const std::map<std::string, std::string> env = {{"DISPLAY", ":59999"}, {"QT_QPA_PLATFORM", ""}};
  qttest::ChildProcess explicitQt;
  ASSERT_TRUE(explicitQt.Start({BRV_HOST_EXE, "--ui", "qt", "criaReplicaOrca"}, env, scratch + "/qt.log"));
  EXPECT_EQ(explicitQt.Wait(std::chrono::seconds(30)), 2);
  EXPECT_NE(explicitQt.Output().find("cannot connect to the X display \":59999\""), std::string::npos)
      << explicitQt.Output();

  qttest::ChildProcess byDefault;  // standard input is empty: the driver's input ends at once
  ASSERT_TRUE(byDefault.Start({BRV_HOST_EXE, "criaReplicaOrca"}, env, scratch + "/auto.log"));
  EXPECT_EQ(byDefault.Wait(std::chrono::seconds(30)), 0) << byDefault.Output();
  EXPECT_NE(byDefault.Output().find("using the driver"), std::string::npos) << byDefault.Output();
  EXPECT_NE(byDefault.Output().find("{\"event\":\"modal\",\"form\":\"frmReplicaProdDesp\",\"shown\":true}"),
            std::string::npos)
      << byDefault.Output();
  qttest::RemoveTree(scratch);
}

}  // namespace
