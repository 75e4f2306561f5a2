/*
 * Opens only regular files, never waiting on a pipe or device, and reads them up to a caller's
 * limit, reporting whether more bytes lay beyond it. readFileBytes and unreadableReason both open
 * through openRegularFile; unreadableReason stats first so it can name why a path fails.
 * listRegularFiles builds each entry's path with joinPath and stats it before sorting.
 */
#include "io/file_bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vesk {

int openRegularFile(const std::string& path, bool* notRegular) {
  if (notRegular) *notRegular = false;
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat sb {};
  const bool statted = ::fstat(fd, &sb) == 0;
  // If fstat itself fails, notRegular stays false, so the caller sees an unreadable file rather
  // than a non-regular one.
  if (!statted || !S_ISREG(sb.st_mode)) {
    if (notRegular) *notRegular = statted;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FileBytes readFileBytes(const std::string& path, size_t limit) {
  FileBytes out;
  const int fd = openRegularFile(path, &out.notRegular);
  if (fd < 0) return out;
  struct stat sb {};
  ::fstat(fd, &sb);
  // The size is only a hint for the buffer: the file is read until its end.
  size_t expected = sb.st_size > 0 ? size_t(sb.st_size) : 0;
  out.fileSize = uint64_t(expected);
  out.bytes.reserve(std::min(expected, limit));
  uint8_t chunk[65536];
  for (;;) {
    // With limit 10 and an 11-byte file, 10 bytes are read, then the probe reads the eleventh, so
    // overLimit becomes true while bytes keeps 10.
    if (out.bytes.size() >= limit) {
      // One more byte tells whether anything lies beyond the limit.
      uint8_t probe;
      ssize_t n = ::read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      out.overLimit = n > 0;
      break;
    }
    size_t want = std::min(sizeof chunk, limit - out.bytes.size());
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // A read error drops any bytes already read and leaves ok false.
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  out.ok = true;
  return out;
}

std::string notRegularNote(const FileBytes& file) {
  return file.notRegular ? "\n通常のファイルではありません" : "";
}

std::string unreadableReason(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return errno == ENOENT || errno == ENOTDIR ? "ファイルがありません" : "読み込めません";
  if (S_ISDIR(sb.st_mode)) return "フォルダです";
  if (!S_ISREG(sb.st_mode)) return "通常のファイルではありません";
  const int fd = openRegularFile(path);
  if (fd < 0) return "読み込めません";
  ::close(fd);
  return "";
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  // "/a" gives "/", while "a/b" gives "a".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::optional<std::vector<std::string>> listRegularFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat sb {};
    // stat follows symbolic links, so a link to a regular file is listed; entries whose stat fails
    // are skipped.
    if (::stat(joinPath(dir, name).c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) names.push_back(std::move(name));
  }
  ::closedir(d);
  // std::string compares as unsigned bytes.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vesk
