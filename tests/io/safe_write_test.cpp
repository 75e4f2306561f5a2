#include "io/safe_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

bool makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::copy(path.begin(), path.end(), addr.sun_path);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void writeProcFile(const char* path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

// In a child process: a mount namespace of its own, as root where the
// process may, else as the root of a new user namespace mapped to its user.
bool privateMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct FaultGuard {
  ~FaultGuard() { setWriteFaultForTesting(nullptr); }
};

// Names up to the 255 bytes a file name may have: the temporary's name is cut
// short to stay within the limit, and nothing of it stays.
TEST(SafeWrite, NamesOfUpTo255Bytes) {
  TempDir d;
  for (size_t length : {240u, 245u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".raw";
    ASSERT_EQ(writeFilesSafely({{d / name, bytesOf("one")}, {d / (name.substr(1) + "x"), bytesOf("two")}}),
              std::nullopt)
        << length;
    EXPECT_EQ(readText(d / name), "one");
    EXPECT_EQ(readText(d / (name.substr(1) + "x")), "two");
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(d.path())) files += e.path().filename().string()[0] != '.';
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator())), files)
      << "a temporary stayed";
}

TEST(SafeWrite, NewFilesReplacedFilesAndLinkedFiles) {
  TempDir d;
  const mode_t mask = ::umask(0);
  ::umask(mask);

  ASSERT_EQ(writeFileSafely(d / "new.raw", bytesOf("new")), std::nullopt);
  EXPECT_EQ(readText(d / "new.raw"), "new");
  EXPECT_EQ(modeOf(d / "new.raw"), 0666 & ~mask);

  // A replaced file keeps its permission bits.
  writeText(d / "old.raw", "old contents");
  ::chmod((d / "old.raw").c_str(), 0640);
  ASSERT_EQ(writeFileSafely(d / "old.raw", bytesOf("replaced")), std::nullopt);
  EXPECT_EQ(readText(d / "old.raw"), "replaced");
  EXPECT_EQ(modeOf(d / "old.raw"), 0640u);

  // A link is followed: the file it leads to is replaced, the link stays.
  writeText(d / "target.raw", "target");
  fs::create_symlink("target.raw", d / "link.raw");
  ASSERT_EQ(writeFileSafely(d / "link.raw", bytesOf("through the link")), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(d / "link.raw"));
  EXPECT_EQ(readText(d / "target.raw"), "through the link");

  // A dangling link creates the file it names.
  fs::create_directory(d / "sub");
  fs::create_symlink(d / "sub/made.raw", d / "dangling.raw");
  ASSERT_EQ(writeFileSafely(d / "dangling.raw", bytesOf("made")), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(d / "dangling.raw"));
  EXPECT_EQ(readText(d / "sub/made.raw"), "made");
  EXPECT_EQ(writeTargetOf(d / "dangling.raw"), d / "sub/made.raw");

  EXPECT_EQ(entries(d.path()),
            (std::set<std::string>{"new.raw", "old.raw", "target.raw", "link.raw", "sub", "dangling.raw"}));
}

TEST(SafeWrite, WhatIsNotAFileIsRefusedAndLeftAsItWas) {
  TempDir d;
  fs::create_directory(d / "empty_dir");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  const bool socketMade = makeSocket(d / "sock");
  // A link to a device: the device is never opened.
  fs::create_symlink("/dev/null", d / "device_link");
  fs::create_directory(d / "full_dir");
  writeText(d / "full_dir/kept.txt", "kept");

  struct Case {
    std::string name;
    const char* reason;
  };
  std::vector<Case> cases = {{"empty_dir", "it is a directory"},
                             {"full_dir", "it is a directory"},
                             {"pipe", "it is a named pipe"},
                             {"device_link", "it is a device"}};
  if (socketMade) cases.push_back({"sock", "it is a socket"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = writeFilesChecked({{d / c.name, bytesOf("x")}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, WriteFailure::NotAFile);
    EXPECT_EQ(failure->reason, c.reason);
    EXPECT_EQ(message(*failure), "cannot write " + (d / c.name) + ": " + c.reason);
  }
  EXPECT_TRUE(fs::is_directory(d / "empty_dir"));
  EXPECT_TRUE(fs::is_empty(d / "empty_dir"));
  EXPECT_EQ(readText(d / "full_dir/kept.txt"), "kept");
  EXPECT_TRUE(fs::is_fifo(d / "pipe"));
  EXPECT_TRUE(fs::is_symlink(d / "device_link"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  std::set<std::string> expected = {"empty_dir", "pipe", "device_link", "full_dir"};
  if (socketMade) expected.insert("sock");
  EXPECT_EQ(entries(d.path()), expected);

  // A missing directory names the file and the cause.
  const auto missing = writeFileSafely(d / "no/such/dir/map.raw", bytesOf("x"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, "cannot write " + (d / "no/such/dir/map.raw") + ": No such file or directory");
}

// Read-only by its mode bits, for the superuser as well.
TEST(SafeWrite, AReadOnlyFileIsNotReplaced) {
  TempDir d;
  writeText(d / "kept.raw", "kept");
  ::chmod((d / "kept.raw").c_str(), 0444);
  const auto failure = writeFilesChecked({{d / "kept.raw", bytesOf("new")}});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, WriteFailure::ReadOnly);
  EXPECT_EQ(readText(d / "kept.raw"), "kept");
}

// Several outputs are written all or none: a failure at any step leaves every
// old file as it was and no temporary behind.
TEST(SafeWrite, AFailureAnywhereLeavesEveryOldFileAndNoTemporary) {
  TempDir d;
  FaultGuard guard;
  struct Case {
    const char* name;
    const char* failing;  // file whose step fails
    WriteStep step;
    int error;
    bool firstReplaced;   // a failed rename of the second comes after the first's
  };
  const Case cases[] = {
      {"second write, disk full", "b.raw", WriteStep::Write, ENOSPC, false},
      {"first write, disk full", "a.raw", WriteStep::Write, ENOSPC, false},
      {"first rename", "a.raw", WriteStep::Rename, EIO, false},
      {"second rename", "b.raw", WriteStep::Rename, EIO, false},  // the first is put back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(d / "a.raw", "old a");
    writeText(d / "b.raw", "old b");
    const std::string failing = d / c.failing;
    setWriteFaultForTesting([&](const std::string& target, WriteStep step) {
      return target == failing && step == c.step ? c.error : 0;
    });
    const auto failure = writeFilesChecked({{d / "a.raw", bytesOf("new a")}, {d / "b.raw", bytesOf("new b")}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, failing);
    EXPECT_EQ(failure->error, c.error);
    EXPECT_EQ(readText(d / "a.raw"), c.firstReplaced ? "new a" : "old a");
    EXPECT_EQ(readText(d / "b.raw"), "old b");
    EXPECT_EQ(entries(d.path()), (std::set<std::string>{"a.raw", "b.raw"}));
  }
  // A new file made before the failing rename is taken away again.
  setWriteFaultForTesting([&](const std::string& target, WriteStep step) {
    return target == d / "b.raw" && step == WriteStep::Rename ? EIO : 0;
  });
  EXPECT_TRUE(writeFilesChecked({{d / "new.raw", bytesOf("n")}, {d / "a.raw", bytesOf("new a")},
                                 {d / "b.raw", bytesOf("new b")}})
                  .has_value());
  EXPECT_EQ(readText(d / "a.raw"), "old a");
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"a.raw", "b.raw"}));
  // A refused path among them: nothing is written at all.
  setWriteFaultForTesting(nullptr);
  writeText(d / "a.raw", "old a");
  fs::create_directory(d / "dir");
  EXPECT_TRUE(writeFilesSafely({{d / "a.raw", bytesOf("new a")}, {d / "dir", bytesOf("x")}}).has_value());
  EXPECT_EQ(readText(d / "a.raw"), "old a");
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"a.raw", "b.raw", "dir"}));
}

// In a shared directory with the sticky bit, a file of another user cannot
// be replaced: found before the first rename, so the outputs before it keep
// their old contents. Run as user nobody, which needs the superuser to set up.
TEST(SafeWrite, AnotherUsersFileInAStickyDirectoryStopsTheSetBeforeAnyRename) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting up files of two users needs the superuser";
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  const std::string shared = d / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ::chmod(shared.c_str(), 01777);
  const std::string mine = shared + "/mine.raw", theirs = shared + "/theirs.raw";
  writeText(mine, "old mine");
  writeText(theirs, "old theirs");
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(mine.c_str(), nobody, nobody), 0);
  ::chmod(theirs.c_str(), 0666);  // writable, yet not replaceable by another user here
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 ||
        ::access(shared.c_str(), W_OK | X_OK) != 0)
      ::_exit(77);
    const auto failure = writeFilesChecked({{mine, bytesOf("new mine")}, {theirs, bytesOf("new theirs")}});
    ::_exit(failure && failure->path == theirs && failure->kind == WriteFailure::ReadOnly ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become user nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readText(mine), "old mine");
  EXPECT_EQ(readText(theirs), "old theirs");
  EXPECT_EQ(entries(shared), (std::set<std::string>{"mine.raw", "theirs.raw"}));
}

// Two paths that land on one file are refused before anything is written.
TEST(SafeWrite, TwoPathsOfOneFileAreFoundAndRefused) {
  TempDir d;
  writeText(d / "a.raw", "old a");
  fs::create_symlink("a.raw", d / "link.raw");
  fs::create_directory(d / "sub");
  const struct {
    std::vector<std::string> paths;
    bool shared;
  } cases[] = {
      {{d / "a.raw", d / "b.raw"}, false},
      {{d / "a.raw", d / "b.raw", d / "a.raw"}, true},
      {{d / "link.raw", d / "a.raw"}, true},
      {{d / "new.raw", d / "sub/../new.raw"}, true},
      {{d / "new.raw", d / "sub/new.raw"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.back());
    EXPECT_EQ(sharedWriteTarget(c.paths).has_value(), c.shared);
  }
  const auto failure = writeFilesChecked({{d / "link.raw", bytesOf("one")}, {d / "a.raw", bytesOf("two")}});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->path, d / "a.raw");
  EXPECT_EQ(readText(d / "a.raw"), "old a");
}

TEST(SafeWrite, WriterWithItsOwnFileFunction) {
  TempDir d;
  writeText(d / "vesk.ini", "old");
  EXPECT_EQ(writeFileSafelyWith(d / "vesk.ini", [](const std::string& temp) {
              std::ofstream(temp) << "[VESK]\n";
              return true;
            }),
            std::nullopt);
  EXPECT_EQ(readText(d / "vesk.ini"), "[VESK]\n");
  EXPECT_TRUE(writeFileSafelyWith(d / "vesk.ini", [](const std::string& temp) {
                std::ofstream(temp) << "half";
                return false;
              }).has_value());
  EXPECT_EQ(readText(d / "vesk.ini"), "[VESK]\n");
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"vesk.ini"}));
}

TEST(SafeWrite, StaleTemporariesOfATargetAreRemovedWhenOld) {
  TempDir d;
  writeText(d / "vesk.ini", "settings");
  writeText(d / ".vesk.ini.part-a1B2c3", "left by a crash");
  writeText(d / ".vesk.ini.part-Zz9yY8", "being written right now");
  writeText(d / ".vesk.ini.part-short", "not a name of ours");
  writeText(d / ".other.part-a1B2c3", "another file's");
  fs::create_directory(d / ".vesk.ini.part-dir123");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* n : {".vesk.ini.part-a1B2c3", ".vesk.ini.part-short", ".other.part-a1B2c3"})
    fs::last_write_time(d / n, old);
  EXPECT_EQ(removeStaleTemporaries(d / "vesk.ini"), 1);
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"vesk.ini", ".vesk.ini.part-Zz9yY8", ".vesk.ini.part-short",
                                                      ".other.part-a1B2c3", ".vesk.ini.part-dir123"}));
}

// A real full disk: a small file system of the test's own, mounted in a
// private mount namespace of a child process, so nothing outside the test's
// directory sees it.
TEST(SafeWrite, AFullDiskLeavesTheOldFile) {
  TempDir d;
  const std::string mnt = d / "small";
  fs::create_directory(mnt);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!privateMountNamespace()) ::_exit(77);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
    const std::string old = mnt + "/map.raw";
    writeText(old, "old result");
    // Fill what is left.
    {
      std::ofstream fill(mnt + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      for (int i = 0; i < 64 && fill; ++i) fill << block;
    }
    const auto failure = writeFilesChecked({{old, std::vector<uint8_t>(16384, 1)}});
    int code = 0;
    if (!failure || failure->error != ENOSPC) code |= 1;
    if (readText(old) != "old result") code |= 2;
    if (entries(mnt) != std::set<std::string>{"map.raw", "filler"}) code |= 4;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the failure was not reported as a full disk";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the old file changed";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "a temporary was left behind";
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"small"});
  EXPECT_TRUE(fs::is_empty(mnt));
}

}  // namespace
