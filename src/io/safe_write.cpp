#include "io/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "io/file_bytes.h"

namespace vesk {

namespace {

std::function<int(const std::string&, WriteStep)>& faultHook() {
  static std::function<int(const std::string&, WriteStep)> hook;
  return hook;
}

int injectedFault(const std::string& target, WriteStep step) {
  const auto& hook = faultHook();
  return hook ? hook(target, step) : 0;
}

constexpr const char* kTemporaryMark = ".part-";

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOrDot(const std::string& path) {
  const std::string dir = directoryOf(path);
  return dir.empty() ? "." : dir;
}

// The temporaries of a target are hidden files beside it: "." + its name +
// ".part-" + six random characters, the name cut short where that would pass
// the 255 bytes a file name may have.
std::string temporaryName(const std::string& target) {
  constexpr size_t kNameMax = 255, kRandom = 6;
  const std::string base = baseName(target);
  const size_t room = kNameMax - 1 - std::char_traits<char>::length(kTemporaryMark) - kRandom;
  return "." + base.substr(0, room) + kTemporaryMark;
}

std::string temporaryPrefix(const std::string& target) {
  return joinPath(directoryOrDot(target), temporaryName(target));
}

const char* notAFileReason(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

WriteFailure systemFailure(const std::string& path, int error) {
  return WriteFailure{WriteFailure::System, path, std::strerror(error), error};
}

// Where a write to path lands, after its symbolic links; whether a file is
// there now and its mode. A failure when the path cannot take a file.
struct Target {
  std::string path;
  bool exists = false;
  mode_t mode = 0;
};

// Where the symbolic links at path lead (path itself when it is none), or
// nothing with the errno of the failure.
std::optional<std::string> followLinks(const std::string& path, int& error) {
  std::string p = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat sb {};
    if (::lstat(p.c_str(), &sb) != 0) {
      if (errno == ENOENT) return p;
      error = errno;
      return std::nullopt;
    }
    if (!S_ISLNK(sb.st_mode)) return p;
    std::vector<char> buf(size_t(sb.st_size > 0 ? sb.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0 || size_t(n) >= buf.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string link(buf.data(), size_t(n));
    // A relative link is relative to the directory that holds it.
    p = (!link.empty() && link[0] == '/') ? link : joinPath(directoryOf(p), link);
  }
  error = ELOOP;
  return std::nullopt;
}

std::optional<WriteFailure> resolveTarget(const std::string& given, Target& out) {
  int error = 0;
  const std::optional<std::string> p = followLinks(given, error);
  if (!p) return systemFailure(given, error);
  out.path = *p;
  struct stat sb {};
  if (::lstat(p->c_str(), &sb) != 0) {
    if (errno != ENOENT) return systemFailure(given, errno);
    out.exists = false;
    return std::nullopt;
  }
  if (!S_ISREG(sb.st_mode)) return WriteFailure{WriteFailure::NotAFile, given, notAFileReason(sb.st_mode), 0};
  // The mode bits as well: the superuser passes access() on any file.
  if (::access(p->c_str(), W_OK) != 0 || (::geteuid() == 0 && (sb.st_mode & 0222) == 0))
    return WriteFailure{WriteFailure::ReadOnly, given, "it is read-only", errno};
  // In a directory with the sticky bit only the owners of the file or of the
  // directory (or the superuser) may replace it.
  struct stat dir {};
  if (::geteuid() != 0 && sb.st_uid != ::geteuid() && ::stat(directoryOrDot(*p).c_str(), &dir) == 0 &&
      (dir.st_mode & S_ISVTX) && dir.st_uid != ::geteuid())
    return WriteFailure{WriteFailure::ReadOnly, given, "it belongs to another user in a shared directory", EPERM};
  out.exists = true;
  out.mode = sb.st_mode;
  return std::nullopt;
}

bool writeAll(int fd, const uint8_t* data, size_t size, const std::string& target, int& error) {
  size_t done = 0;
  do {
    if ((error = injectedFault(target, WriteStep::Write)) != 0) return false;
    if (done == size) break;
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += size_t(n);
  } while (done < size);
  return true;
}

// Makes a new temporary beside target with the mode the finished file should
// have and lets fill write it. Its name, or the errno of the failure (the
// temporary is then gone).
std::optional<std::string> makeTemporary(const Target& target, const std::function<bool(int fd, const std::string&, int&)>& fill,
                                         int& error) {
  const std::string tmpl = temporaryPrefix(target.path) + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  const std::string tempPath(name.data());
  mode_t mode;
  if (target.exists) {
    // The permission bits of the file replaced; never set-user or set-group ID.
    mode = target.mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  if (!ok) error = errno;
  ok = ok && fill(fd, tempPath, error);
  if (ok && ::fsync(fd) != 0) {
    error = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    return std::nullopt;
  }
  return tempPath;
}

void syncDirectory(const std::string& path) {
  const int dfd = ::open(directoryOrDot(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

using Filler = std::function<bool(int fd, const std::string& temporary, int& error)>;

// The identity of the file a write to path lands on: device and inode of the
// file, or of its directory with the name for a file still to be made.
struct TargetId {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool operator==(const TargetId& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
};

std::optional<TargetId> targetIdOf(const std::string& path) {
  int error = 0;
  const std::optional<std::string> p = followLinks(path, error);
  if (!p) return std::nullopt;
  struct stat sb {};
  if (::stat(p->c_str(), &sb) == 0) return TargetId{sb.st_dev, sb.st_ino, ""};
  if (::stat(directoryOrDot(*p).c_str(), &sb) == 0) return TargetId{sb.st_dev, sb.st_ino, baseName(*p)};
  return std::nullopt;
}

// A copy of a file about to be replaced, kept under a temporary name until
// every rename of the set went through: a hard link, so nothing is copied.
std::optional<std::string> keepReplaced(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tmpl = temporaryPrefix(target) + "XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkstemp picks a free name; the link then takes its place.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    ::unlink(name.data());
    if (::link(target.c_str(), name.data()) == 0) return std::string(name.data());
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<WriteFailure> writeAllOrNone(const std::vector<std::string>& paths, const std::vector<Filler>& fillers) {
  std::vector<Target> targets(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    if (auto failure = resolveTarget(paths[i], targets[i])) return failure;
  if (const auto shared = sharedWriteTarget(paths))
    return WriteFailure{WriteFailure::NotAFile, paths[shared->second], "it is the same file as " + paths[shared->first],
                        0};

  std::vector<std::string> temps;
  auto removeTemps = [&](size_t from) {
    for (size_t j = from; j < temps.size(); ++j) ::unlink(temps[j].c_str());
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    int error = 0;
    std::optional<std::string> tmp = makeTemporary(targets[i], fillers[i], error);
    if (!tmp) {
      removeTemps(0);
      return systemFailure(paths[i], error ? error : EIO);
    }
    temps.push_back(*tmp);
  }
  // The files replaced are kept until the last rename went through, and put
  // back when one fails, so the set is replaced whole or not at all.
  std::vector<std::optional<std::string>> kept(paths.size());
  auto dropKept = [&] {
    for (const auto& k : kept)
      if (k) ::unlink(k->c_str());
  };
  for (size_t i = 0; i < paths.size() && paths.size() > 1; ++i)
    if (targets[i].exists) kept[i] = keepReplaced(targets[i].path);
  for (size_t i = 0; i < paths.size(); ++i) {
    int error = injectedFault(targets[i].path, WriteStep::Rename);
    if (error == 0 && std::rename(temps[i].c_str(), targets[i].path.c_str()) != 0) error = errno;
    if (error != 0) {
      removeTemps(i);
      for (size_t j = 0; j < i; ++j) {
        if (kept[j] && std::rename(kept[j]->c_str(), targets[j].path.c_str()) == 0) kept[j].reset();
        else if (!targets[j].exists) ::unlink(targets[j].path.c_str());
      }
      dropKept();
      return systemFailure(paths[i], error);
    }
  }
  dropKept();
  for (const Target& t : targets) syncDirectory(t.path);
  return std::nullopt;
}

}  // namespace

std::string message(const WriteFailure& f) { return "cannot write " + f.path + ": " + f.reason; }

std::optional<WriteFailure> writeFilesChecked(const std::vector<PendingFile>& files) {
  std::vector<std::string> paths;
  std::vector<Filler> fillers;
  for (const PendingFile& f : files) {
    paths.push_back(f.path);
    const PendingFile* file = &f;
    fillers.push_back([file](int fd, const std::string&, int& error) {
      return writeAll(fd, file->bytes.data(), file->bytes.size(), file->path, error);
    });
  }
  return writeAllOrNone(paths, fillers);
}

std::optional<std::string> writeFilesSafely(const std::vector<PendingFile>& files) {
  if (auto failure = writeFilesChecked(files)) return message(*failure);
  return std::nullopt;
}

std::optional<std::string> writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFilesSafely({PendingFile{path, bytes}});
}

std::optional<std::string> writeFileSafelyWith(const std::string& path,
                                               const std::function<bool(const std::string&)>& fill) {
  const Filler filler = [&](int, const std::string& temporary, int& error) {
    if ((error = injectedFault(path, WriteStep::Write)) != 0) return false;
    if (fill(temporary)) return true;
    error = EIO;
    return false;
  };
  if (auto failure = writeAllOrNone({path}, {filler})) return message(*failure);
  return std::nullopt;
}

std::optional<std::pair<size_t, size_t>> sharedWriteTarget(const std::vector<std::string>& paths) {
  std::vector<std::optional<TargetId>> ids;
  for (const std::string& p : paths) ids.push_back(targetIdOf(p));
  for (size_t j = 1; j < paths.size(); ++j)
    for (size_t i = 0; i < j; ++i)
      if (paths[i] == paths[j] || (ids[i] && ids[j] && *ids[i] == *ids[j])) return std::make_pair(i, j);
  return std::nullopt;
}

std::optional<std::string> writeTargetOf(const std::string& path) {
  int error = 0;
  return followLinks(path, error);
}

int removeStaleTemporaries(const std::string& target, int minAgeSeconds) {
  const std::string dir = directoryOrDot(target);
  const std::string prefix = temporaryName(target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const time_t now = std::time(nullptr);
  const uid_t me = ::getuid();
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Exactly the names mkstemp gives: the prefix and six characters.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = joinPath(dir, name);
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != me) continue;
    if (sb.st_nlink != 1) continue;  // a replaced file kept while its set is renamed
    if (now - sb.st_mtime < minAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void setWriteFaultForTesting(std::function<int(const std::string&, WriteStep)> fault) {
  faultHook() = std::move(fault);
}

}  // namespace vesk
