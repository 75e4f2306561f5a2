/*
 * Tests the settings-file helpers: the text check that decides whether a file can be read as a
 * whole, and the disk operations that replace, create, read and move aside the file. Each on-disk
 * test runs in its own temporary directory, which is removed afterwards. Counting the directory's
 * entries shows whether a temporary file was left behind.
 */
#include "io/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vesk;
namespace fs = std::filesystem;

// Accepted: empty text, comments, blank lines, CRLF line ends, a missing final line end, spaces
// around a key and non-ASCII values, quoted or raw. Refused: an entry before any section, an
// unclosed section header, a line without '=', a tab inside a key and an embedded NUL. The last
// two cases sit on the length limit: a line of exactly kMaxSettingsLine characters before its line
// end passes, and one more character fails.
TEST(SettingsText, AcceptsWhatTheToolkitReadsWholeAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"[VESK]\nT2range1=80\nopenfile=\n", true},
      {"[VESK]\r\nT2range1=80\r\n", true},
      {"# comment\n\n; another\n[VESK]\n  LUT = 2\nT2range1=80", true},  // last line without a line end
      {"[VESK]\nanafile=\"/data/\\xe8\\x86\\x9d.hdr\"\n", true},
      {"[VESK]\nanafile=/data/膝.hdr\n", true},
      {"T2range1=80\n[VESK]\n", false},  // an entry before any section
      {"[VESK\nT2range1=80\n", false},
      {"[VESK]\nT2range1 80\n", false},
      {"[VESK]\nT2\trange1=80\n", false},
      {std::string("[VESK]\nLUT=1\0\n", 14), false},
      {"[VESK]\nk=" + std::string(kMaxSettingsLine - 2, 'x') + "\n", true},
      {"[VESK]\nk=" + std::string(kMaxSettingsLine - 1, 'x') + "\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWellFormedSettingsText(c.text), c.ok) << c.text.substr(0, 60);
}

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so tmpl then holds the name of the directory it created.
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/vesk.ini";
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Counts every entry in the directory, the settings file included.
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
  std::string dir, path;
};

// replaceFile hands the callback a temporary path to write and then puts that file in place of the
// settings file. The content is replaced whole, mode 0600 is carried over, and only one entry
// remains.
TEST_F(SettingsFileOnDisk, ReplaceWritesTheWholeFileAndKeepsItsPermissions) {
  write(path, "old");
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(replaceFile(path, [](const std::string& temp) {
    write(temp, "[VESK]\nLUT=1\n");
    return true;
  }));
  EXPECT_EQ(read(path), "[VESK]\nLUT=1\n");
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left
}

// When the callback returns false, the old content stays and the partly written temporary file is
// gone. A path inside a missing directory fails even though the callback reports success.
TEST_F(SettingsFileOnDisk, AFailedWriteLeavesTheOldFileAsItWas) {
  write(path, "[VESK]\nLUT=3\n");
  EXPECT_FALSE(replaceFile(path, [](const std::string& temp) {
    write(temp, "[VESK]\nLU");  // a write that stopped half-way
    return false;
  }));
  EXPECT_EQ(read(path), "[VESK]\nLUT=3\n");
  EXPECT_EQ(entries(), 1u);
  EXPECT_FALSE(replaceFile(dir + "/missing/vesk.ini", [](const std::string&) { return true; }));
}

// When the settings path is a symbolic link, the link remains and its target receives the new
// content.
TEST_F(SettingsFileOnDisk, ALinkedSettingsFileStaysALink) {
  const std::string real = dir + "/real.ini";
  write(real, "old");
  ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
  ASSERT_TRUE(replaceFile(path, [](const std::string& temp) {
    write(temp, "new");
    return true;
  }));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read(real), "new");
}

TEST_F(SettingsFileOnDisk, CreateReadAndMoveAside) {
  EXPECT_FALSE(readWholeFile(path).has_value());
  EXPECT_TRUE(createEmptyFile(path));
  EXPECT_FALSE(createEmptyFile(path));
  EXPECT_EQ(readWholeFile(path).value_or("x"), "");
  EXPECT_FALSE(readWholeFile(dir).has_value());  // a directory is no settings file
  write(path, "first");
  EXPECT_EQ(moveAside(path).value_or(""), path + ".bad");
  write(path, "second");
  EXPECT_EQ(moveAside(path).value_or(""), path + ".bad2");
  EXPECT_EQ(read(path + ".bad"), "first");
  EXPECT_EQ(read(path + ".bad2"), "second");
  EXPECT_FALSE(fs::exists(path));
}
