// The per-operator view choices: where they are kept, what survives a
// restart, and that no operator code or damaged file can do harm.

#include "services/OperatorSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

namespace {

using services::OperatorSettings;
namespace fs = std::filesystem;

// Exercises OperatorSettings on real files in temporary folders. The usual path is to build an
// object for an operator code and a folder, set values, call Save, and then read the result back
// through a second object or as raw bytes. Other tests write the file by hand first, to see how
// loading copes with content that Save would not produce. The last test changes the environment of
// the process and puts it back at its end.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(OperatorSettingsTest, ChoicesSurviveANewReadAndStayPerOperator) {
  tests::support::TempDir dir;
  // Two levels below the temporary folder, so saving also has to create the folders in between.
  const fs::path folder = fs::path(dir.Path()) / "cfg" / "brv";
  {
    // The block ends this object before the next one is built, so the values checked below can
    // only come from the file.
    OperatorSettings ana("ANA", folder);
    EXPECT_FALSE(ana.GetBool("grid.enterMovesDown", false));
    ana.SetBool("grid.enterMovesDown", true);
    // The value holds an equals sign and a blank. A line is split at its first equals sign, so
    // "grid.other=a=b c" reads back as "a=b c".
    ana.Set("grid.other", "a=b c");
    ana.Save();
  }
  OperatorSettings again("ANA", folder);
  EXPECT_TRUE(again.GetBool("grid.enterMovesDown", false));
  EXPECT_EQ(again.Get("grid.other"), "a=b c");
  EXPECT_EQ(Read(again.Path()), "grid.enterMovesDown=1\ngrid.other=a=b c\n");
  EXPECT_FALSE(OperatorSettings("BETO", folder).GetBool("grid.enterMovesDown", false));
  // Only its owner may read the folder and the file.
  struct stat st {};
  ASSERT_EQ(::stat(again.Path().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing is left beside the file by the write through a temporary one.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

TEST(OperatorSettingsTest, AnOperatorCodeNeverLeavesTheFolder) {
  // Letters, digits, underscore and hyphen stay as they are; other bytes become a percent sign and
  // two upper-case hex digits. Dots and slashes are escaped too, so ".." turns into "%2E%2E". The
  // code with a zero byte needs its explicit length 3, or the string would end after "a".
  const struct {
    std::string code, file;
  } cases[] = {
      {"ANA_01-x", "operator-ANA_01-x.conf"}, {"../../etc/passwd", "operator-%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.conf"},
      {"a b", "operator-a%20b.conf"},         {std::string("a\0b", 3), "operator-a%00b.conf"},
      {"\xC3\xA7", "operator-%C3%A7.conf"},   {"", "operator-.conf"},
  };
  tests::support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(OperatorSettings::FileName(c.code), c.file);
    OperatorSettings s(c.code, dir.Path());
    // A slash left in the name would add a path level, and the parent would no longer be the given
    // folder.
    EXPECT_EQ(s.Path().parent_path(), fs::path(dir.Path()));
    s.SetBool("k", true);
    s.Save();
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir.Path()) / c.file));
  }
}

TEST(OperatorSettingsTest, ADamagedOrMissingFileReadsAsTheDefaults) {
  tests::support::TempDir dir;
  const std::string name = OperatorSettings::FileName("ANA");
  // The default passed below is false, so a true can only come from the file. A bad line costs
  // only itself: the line after "grid enter=1" still counts. "yes" is no accepted Boolean and
  // gives the default, and the CR must be dropped, or the value would be "1" plus a CR.
  const struct {
    const char* what;
    std::string content;
    bool expected;
  } cases[] = {
      {"garbage", "\x01\xFF\xFE no equals here\n=1\n", false},
      {"a bad key is skipped", "grid enter=1\ngrid.enterMovesDown=1\n", true},
      {"not a Boolean", "grid.enterMovesDown=yes\n", false},
      {"CR LF lines", "grid.enterMovesDown=1\r\n", true},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write(name, c.content);
    EXPECT_EQ(OperatorSettings("ANA", dir.Path()).GetBool("grid.enterMovesDown", false), c.expected);
  }
  // A folder where the file should be, and a file far too large.
  fs::remove(dir.File(name));
  fs::create_directory(dir.File(name));
  EXPECT_FALSE(OperatorSettings("ANA", dir.Path()).GetBool("grid.enterMovesDown", false));
  // Loading falls back to the defaults, but Save must throw, or the caller would believe the
  // choices were kept.
  EXPECT_THROW(OperatorSettings("ANA", dir.Path()).Save(), std::runtime_error);
  fs::remove(dir.File(name));
  // The valid setting stands first, followed by 102400 filler characters. Reading false therefore
  // shows that an oversized file is ignored as a whole, not read up to a limit.
  dir.Write(name, "grid.enterMovesDown=1\n" + std::string(100 * 1024, '#'));
  EXPECT_FALSE(OperatorSettings("ANA", dir.Path()).GetBool("grid.enterMovesDown", false));
}

TEST(OperatorSettingsTest, KeysAndValuesThatWouldBreakTheFileAreRefused) {
  tests::support::TempDir dir;
  OperatorSettings s("ANA", dir.Path());
  // An empty key, or one with an equals sign, a blank or a line break, could not be read back from
  // a key=value line as the same key.
  for (const char* key : {"", "a=b", "a b", "a\nb"}) EXPECT_THROW(s.Set(key, "1"), std::invalid_argument) << key;
  // Written out unchecked, this value would add a second line that loads as a setting of its own.
  EXPECT_THROW(s.Set("k", "1\ngrid.enterMovesDown=1"), std::invalid_argument);
  // A refused Set leaves no entry behind, not even an empty one.
  EXPECT_FALSE(s.Get("k"));
}

TEST(OperatorSettingsTest, TheFolderComesFromTheEnvironment) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copies are taken because setenv may invalidate the text that getenv pointed to. The old
  // pointers serve later only to tell whether a variable was set.
  const std::string xdg = oldXdg ? oldXdg : "", home = oldHome ? oldHome : "";
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  ::setenv("HOME", "/h/ana", 1);
  // Both variables are set here, so this also shows that XDG_CONFIG_HOME wins over HOME.
  EXPECT_EQ(OperatorSettings::DefaultFolder(), fs::path("/x/cfg/brv"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the convention says
  EXPECT_EQ(OperatorSettings::DefaultFolder(), fs::path("/h/ana/.config/brv"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(OperatorSettings::DefaultFolder(), fs::path());
  // With neither variable there is no folder to write to, and Save reports that by throwing.
  EXPECT_THROW(OperatorSettings("ANA").Save(), std::runtime_error);
  // A variable that was not set at the start needs no step here, since both were unset above.
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
