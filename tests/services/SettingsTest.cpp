// Where the settings come from: the host's values, the environment, defaults.

#include "services/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

using services::Settings;
using services::SettingsError;

// Environment variables that the fixture clears before and after each test. Every variable a test
// here sets has to be in this list, since the destructor removes only these; one left out would
// leak into the next test.
const char* const kVars[] = {"BRV_SERVER_HOST",   "BRV_SERVER_PORT",    "BRV_OPERATOR",        "BRV_PASSWORD_FILE",
                             "BRV_TLS",           "BRV_TLS_CA",         "BRV_CONNECT_TIMEOUT", "BRV_READ_TIMEOUT",
                             "BRV_MEMORY_BUDGET", "BRV_MAX_REPLY_BYTES"};

// Gives each test a Settings object with no host values and none of the listed variables set, then
// puts the process back as it was. Both steps are needed because the environment and the Settings
// instance are shared by every test in the process.
class SettingsTest : public testing::Test {
 protected:
  SettingsTest() {
    for (const char* v : kVars) {
      // The value is copied into a std::string before unsetenv runs, because the pointer from
      // getenv need not stay valid once the variable is removed.
      if (const char* old = std::getenv(v)) saved_.emplace_back(v, old);
      ::unsetenv(v);
    }
    s.Reset();
  }
  ~SettingsTest() override {
    for (const char* v : kVars) ::unsetenv(v);
    // Only variables that existed beforehand are in saved_, so one that was absent stays absent
    // instead of coming back as an empty string.
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
    s.Reset();
  }
  // Default member initialisers run before the constructor body, so both s and saved_ are ready
  // when the constructor uses them.
  Settings& s = Settings::Instance();
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SettingsTest, DefaultsThenEnvironmentThenTheHostsValues) {
  EXPECT_EQ(s.Host(), "127.0.0.1");
  EXPECT_EQ(s.Port(), 7410);
  EXPECT_EQ(s.Operator(), "");
  EXPECT_EQ(s.Password(), "");
  EXPECT_FALSE(s.Tls());
  EXPECT_EQ(s.TlsCaFile(), "");
  EXPECT_EQ(s.ConnectTimeout(), std::chrono::seconds(10));
  EXPECT_EQ(s.ReadTimeout(), std::chrono::seconds(120));

  ::setenv("BRV_SERVER_HOST", "app.interno", 1);
  ::setenv("BRV_SERVER_PORT", "7500", 1);
  ::setenv("BRV_OPERATOR", "0042", 1);
  ::setenv("BRV_TLS", "1", 1);
  ::setenv("BRV_TLS_CA", "/etc/brv/ca.pem", 1);
  ::setenv("BRV_CONNECT_TIMEOUT", "2.5", 1);
  ::setenv("BRV_READ_TIMEOUT", "30", 1);
  // No Reset separates these reads from the ones above, so the getters must look at the
  // environment at each call and not keep the defaults they returned first.
  EXPECT_EQ(s.Host(), "app.interno");
  EXPECT_EQ(s.Port(), 7500);
  EXPECT_EQ(s.Operator(), "0042");
  EXPECT_TRUE(s.Tls());
  EXPECT_EQ(s.TlsCaFile(), "/etc/brv/ca.pem");
  // Time-outs in the environment are in seconds and may have a fraction: "2.5" becomes 2500 ms.
  EXPECT_EQ(s.ConnectTimeout(), std::chrono::milliseconds(2500));
  EXPECT_EQ(s.ReadTimeout(), std::chrono::seconds(30));

  s.SetHost("10.0.0.5");
  s.SetPort(7600);
  s.SetOperator("0099");
  // BRV_TLS is still "1" here, so a false set by the host must count as a value and not as "not
  // set".
  s.SetTls(false);
  s.SetTlsCaFile("/tmp/ca.pem");
  s.SetConnectTimeout(std::chrono::milliseconds(100));
  s.SetReadTimeout(std::chrono::milliseconds(200));
  EXPECT_EQ(s.Host(), "10.0.0.5");
  EXPECT_EQ(s.Port(), 7600);
  EXPECT_EQ(s.Operator(), "0099");
  EXPECT_FALSE(s.Tls());
  EXPECT_EQ(s.TlsCaFile(), "/tmp/ca.pem");
  EXPECT_EQ(s.ConnectTimeout(), std::chrono::milliseconds(100));
  EXPECT_EQ(s.ReadTimeout(), std::chrono::milliseconds(200));

  // Reset drops the host's values only. The variables are still set, so the environment's values
  // show again, not the defaults.
  s.Reset();
  EXPECT_EQ(s.Host(), "app.interno");
  EXPECT_EQ(s.Port(), 7500);
}

TEST_F(SettingsTest, PasswordIsTheFirstLineOfThePasswordFile) {
  tests::support::TempDir dir;
  struct Case {
    const char* content;
    const char* password;
  };
  // The password ends at the first line break, and a carriage return before it is dropped too.
  // Other blanks belong to the password, and an empty file gives an empty password, not an error.
  const Case cases[] = {{"s3nha\n", "s3nha"},
                        {"s3nha", "s3nha"},
                        {"s3nha\r\nsegunda linha\n", "s3nha"},
                        {" com brancos \n", " com brancos "},
                        {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = dir.Write("pw", c.content);
    ::setenv("BRV_PASSWORD_FILE", path.c_str(), 1);
    EXPECT_EQ(s.PasswordFile(), path);
    EXPECT_EQ(s.Password(), c.password);
  }
  // The host's file wins over the environment's.
  s.SetPasswordFile(dir.Write("other", "outra\n"));
  EXPECT_EQ(s.Password(), "outra");
}

// The browser gateway removes the file once the host has logged in; a login
// after a lost connection still needs the password.
TEST_F(SettingsTest, PasswordOutlivesItsFileOnceRead) {
  tests::support::TempDir dir;
  const std::string path = dir.Write("pw", "s3nha\n");
  s.SetPasswordFile(path);
  // This read has to come before the unlink: it is what gives Settings the copy that the later
  // call returns.
  EXPECT_EQ(s.Password(), "s3nha");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(s.Password(), "s3nha");
  // A file that is back is read again.
  dir.Write("pw", "nova\n");
  EXPECT_EQ(s.Password(), "nova");
  // Another path never gets the copy of the first.
  s.SetPasswordFile(dir.File("missing"));
  // With a copy of "nova" at hand, the missing file must still raise, because that copy belongs to
  // the first path.
  EXPECT_THROW(s.Password(), SettingsError);
}

TEST_F(SettingsTest, UnusableValuesAreRefusedWithTheSettingsName) {
  tests::support::TempDir dir;
  s.SetPasswordFile(dir.File("missing"));
  try {
    s.Password();
    FAIL() << "no error raised";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("arquivo de senha"), std::string::npos);
  }
  s.Reset();

  const std::pair<const char*, const char*> bad[] = {
      {"BRV_SERVER_PORT", "74x"}, {"BRV_SERVER_PORT", "0"},      {"BRV_SERVER_PORT", "70000"},
      {"BRV_TLS", "talvez"},      {"BRV_CONNECT_TIMEOUT", "-1"}, {"BRV_READ_TIMEOUT", "dez"},
  };
  for (const auto& [var, value] : bad) {
    SCOPED_TRACE(std::string(var) + "=" + value);
    ::setenv(var, value, 1);
    // Only one variable is set at a time, so three of the four getters see defaults and pass. The
    // variable's name in the message shows that the right one refused.
    try {
      s.Port();
      s.Tls();
      s.ConnectTimeout();
      s.ReadTimeout();
      ADD_FAILURE() << "no error raised";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(var), std::string::npos) << e.what();
    }
    ::unsetenv(var);
  }
  // 0 and 65536 are the nearest values outside the accepted range 1 to 65535.
  EXPECT_THROW(s.SetPort(0), SettingsError);
  EXPECT_THROW(s.SetPort(65536), SettingsError);
}

TEST_F(SettingsTest, TheReplyLimitFollowsTheMemoryBudgetUnlessSet) {
  // The default budget's limit holds a million products of the budget
  // screen's shape (about 190 bytes each on the wire).
  EXPECT_EQ(s.MemoryBudgetMiB(), 1024u);
  // A quarter of the budget: 1024 MiB / 4 = 256 MiB, or 268,435,456 bytes, which is above the
  // 190,000,000 checked next.
  EXPECT_EQ(s.MaxReplyBytes(), 256u << 20);
  EXPECT_GT(s.MaxReplyBytes(), 1'000'000u * 190u);

  ::setenv("BRV_MEMORY_BUDGET", "64", 1);
  EXPECT_EQ(s.MemoryBudgetMiB(), 64u);
  EXPECT_EQ(s.MaxReplyBytes(), 16u << 20);
  ::setenv("BRV_MAX_REPLY_BYTES", "5000", 1);
  // An explicit limit replaces the derived one, which would still be 16 MiB here.
  EXPECT_EQ(s.MaxReplyBytes(), 5000u);
  s.SetMaxReplyBytes(700);
  EXPECT_EQ(s.MaxReplyBytes(), 700u);
  s.SetMemoryBudgetMiB(8);
  EXPECT_EQ(s.MemoryBudgetMiB(), 8u);
  s.Reset();
  ::unsetenv("BRV_MAX_REPLY_BYTES");
  // Reset dropped the host's 700 bytes and 8 MiB, and the 5000 is unset, but BRV_MEMORY_BUDGET is
  // still "64", so the limit is 64 / 4 = 16 MiB again.
  EXPECT_EQ(s.MaxReplyBytes(), 16u << 20);
}

TEST_F(SettingsTest, BadBudgetsAndReplyLimitsAreRefusedWithTheSettingsName) {
  // Only plain positive whole numbers pass: no sign, blank, fraction, exponent or unit. The last
  // value is 2^64 - 1, which fits an unsigned 64-bit integer, so a check for overflow alone would
  // let it through.
  const std::pair<const char*, const char*> bad[] = {
      {"BRV_MEMORY_BUDGET", "0"},
      {"BRV_MEMORY_BUDGET", "-5"},
      {"BRV_MEMORY_BUDGET", "1.5"},
      {"BRV_MEMORY_BUDGET", "1G"},
      {"BRV_MEMORY_BUDGET", "99999999999999999999"},
      {"BRV_MAX_REPLY_BYTES", "0"},
      {"BRV_MAX_REPLY_BYTES", "64 MiB"},
      {"BRV_MAX_REPLY_BYTES", " 100"},
      {"BRV_MAX_REPLY_BYTES", "1e6"},
      {"BRV_MAX_REPLY_BYTES", "18446744073709551615"},
  };
  for (const auto& [var, value] : bad) {
    SCOPED_TRACE(std::string(var) + "=" + value);
    ::setenv(var, value, 1);
    try {
      s.MaxReplyBytes();  // reads the budget too when no limit is set
      ADD_FAILURE() << "no error raised";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(var), std::string::npos) << e.what();
    }
    ::unsetenv(var);
  }
  EXPECT_THROW(s.SetMemoryBudgetMiB(0), SettingsError);
  EXPECT_THROW(s.SetMaxReplyBytes(0), SettingsError);
}

TEST_F(SettingsTest, TlsSwitchTakesTheUsualSpellings) {
  // Case is ignored, and a variable that is set but empty means off. Other words, such as "talvez"
  // in the test above, raise an error.
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"true", true},   {"ON", true},   {"yes", true},
                                                {"0", false}, {"false", false}, {"Off", false}, {"", false}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    ::setenv("BRV_TLS", value, 1);
    EXPECT_EQ(s.Tls(), expected);
  }
  ::unsetenv("BRV_TLS");
}

}  // namespace
