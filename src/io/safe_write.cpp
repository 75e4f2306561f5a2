#include "io/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "io/file_bytes.h"

namespace vesk {

namespace {

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes bytes to a new temporary beside path; its name, or nothing.
std::optional<std::string> writeTemporary(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string dir = directoryOf(path);
  if (dir.empty()) dir = ".";
  std::string tmpl = joinPath(dir, ".vesk-write-XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(name.data());
    return std::nullopt;
  }
  return std::string(name.data());
}

}  // namespace

std::optional<std::string> writeFilesSafely(const std::vector<PendingFile>& files) {
  std::vector<std::string> temps;
  auto removeTemps = [&] {
    for (const std::string& t : temps) ::unlink(t.c_str());
  };
  for (const PendingFile& f : files) {
    std::optional<std::string> tmp = writeTemporary(f.path, f.bytes);
    if (!tmp) {
      removeTemps();
      return "cannot write " + f.path;
    }
    temps.push_back(*tmp);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
      for (size_t j = i; j < temps.size(); ++j) ::unlink(temps[j].c_str());
      return "cannot write " + files[i].path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFilesSafely({PendingFile{path, bytes}});
}

}  // namespace vesk
