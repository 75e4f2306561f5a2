/*
 * Helpers for the settings file on disk: a line-by-line syntax check of its text, whole-file
 * reading, exclusive creation of an empty file, replacement through a temporary file and a rename,
 * and moving a bad file aside under a free name. replaceFile hands the caller's write callback a
 * path in the target's directory, flushes that file, then renames it over the target.
 */
#include "core/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vesk {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isControl(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }

// One line as the toolkit's reader sees it (line end already removed).
bool lineIsWellFormed(const std::string& line, bool& sawSection) {
  if (line.size() > kMaxSettingsLine) return false;
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  // A line whose first non-blank is '#', ';' or a carriage return passes without looking further.
  if (i == line.size() || line[i] == '#' || line[i] == ';' || line[i] == '\r') return true;
  if (line[i] == '[') {
    for (++i; i < line.size() && line[i] != ']' && !isControl(line[i]); ++i) {
    }
    // A header needs its closing bracket before any control character, so "[VESK" fails.
    if (i == line.size() || line[i] != ']') return false;
    sawSection = true;
    return true;
  }
  // Key lines count only after a section header, so a key before the first header fails the whole
  // text.
  if (!sawSection) return false;
  while (i < line.size() && line[i] != '=' && !isControl(line[i])) ++i;
  // The key needs '=' before any control character; the value after it is not checked.
  return i < line.size() && line[i] == '=';
}

}  // namespace

bool isWellFormedSettingsText(const std::string& text) {
  // An embedded NUL fails the whole text at once.
  if (text.find('\0') != std::string::npos) return false;
  bool sawSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A final newline ends the loop without an extra empty line, and empty text is well formed.
    if (!lineIsWellFormed(text.substr(start, end - start), sawSection)) return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  struct stat sb;
  // Directories and other non-regular files give no result.
  if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

bool createEmptyFile(const std::string& path) {
  // O_EXCL makes this fail when the name already exists, so an existing file is never truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replaceFile(const std::string& path, const std::function<bool(const std::string&)>& write) {
  // Follow a symbolic link so that the link itself survives.
  std::string target = path;
  struct stat lsb;
  if (lstat(path.c_str(), &lsb) == 0 && S_ISLNK(lsb.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    target = resolved;
  }

  size_t slash = target.rfind('/');
  // For "/s.ini", dir is "/" and base is "s.ini"; for a bare "s.ini", dir is ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file sits beside the target, so the rename stays on one file system.
  std::string pattern = dir + "/." + base + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  std::string tempPath(temp.data());

  mode_t mode;
  struct stat sb;
  // An existing target's permission bits carry over; a new file gets 0666 less the umask, which
  // umask can only report by setting it and restoring it.
  if (stat(target.c_str(), &sb) == 0) {
    mode = sb.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  ::close(fd);

  ok = ok && write(tempPath);
  if (ok) {
    // The callback writes by path, so the flush has to reopen the file.
    int wfd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    ok = wfd >= 0 && fsync(wfd) == 0;
    if (wfd >= 0) ::close(wfd);
  }
  if (ok) ok = std::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself durable; a failure here no longer changes the
  // result.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> moveAside(const std::string& path) {
  for (int n = 1; n < 1000; ++n) {
    // For "s.ini" the names tried are "s.ini.bad", then "s.ini.bad2", and so on up to
    // "s.ini.bad999".
    std::string aside = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
    struct stat sb;
    // lstat counts even a dangling symbolic link as a taken name.
    if (lstat(aside.c_str(), &sb) == 0) continue;
    if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
    // A failing rename ends the search instead of trying the next name.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vesk
