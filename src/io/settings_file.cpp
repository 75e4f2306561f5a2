/*
 * Checks settings text against what the toolkit's reader takes, reads a regular file whole,
 * creates a file only where none exists, replaces a file through writeFileSafelyWith, and renames
 * a file aside to a free ".bad" name. isWellFormedSettingsText splits the text at '\n' and passes
 * each line to lineIsWellFormed with one shared flag, so a key=value line counts only once some
 * earlier line was a section header.
 */
#include "io/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/safe_write.h"

namespace vesk {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isControl(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }

// One line as the toolkit's reader sees it (line end already removed).
bool lineIsWellFormed(const std::string& line, bool& sawSection) {
  if (line.size() > kMaxSettingsLine) return false;
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  // A line whose first non-blank is '\r' is the rest of a CRLF blank line and passes like an empty
  // one.
  if (i == line.size() || line[i] == '#' || line[i] == ';' || line[i] == '\r') return true;
  if (line[i] == '[') {
    // The header name stops at ']' or at any control byte, so "[a\tb]" fails because the tab ends
    // the scan before ']'.
    for (++i; i < line.size() && line[i] != ']' && !isControl(line[i]); ++i) {
    }
    if (i == line.size() || line[i] != ']') return false;
    sawSection = true;
    return true;
  }
  // An entry before any header is refused: text starting "a=1" fails at its first line.
  if (!sawSection) return false;
  while (i < line.size() && line[i] != '=' && !isControl(line[i])) ++i;
  // The key must reach '=' without a control byte; "a=1\r" passes because '=' comes before the
  // '\r'.
  return i < line.size() && line[i] == '=';
}

}  // namespace

bool isWellFormedSettingsText(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  bool sawSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without '\n' is still checked; a trailing '\n' ends the loop without checking an
    // extra empty line.
    if (end == std::string::npos) end = text.size();
    if (!lineIsWellFormed(text.substr(start, end - start), sawSection)) return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  struct stat sb;
  // stat follows links, and anything but a regular file is refused before it is opened.
  if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

bool createEmptyFile(const std::string& path) {
  // O_EXCL makes the open fail when anything, even a link, is already at path; the mode is 0666
  // less the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replaceFile(const std::string& path, const std::function<bool(const std::string&)>& write) {
  // The failure message is dropped; only whether one came back is kept.
  return !writeFileSafelyWith(path, write).has_value();
}

std::optional<std::string> moveAside(const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    // n = 1 gives ".bad", then ".bad2" up to ".bad999".
    std::string aside = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    struct stat sb;
    // lstat counts a dangling link at the name as taken.
    if (lstat(aside.c_str(), &sb) == 0) continue;
    if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
    // A failed rename ends the search; no later name is tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vesk
