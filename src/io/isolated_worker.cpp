#include "io/isolated_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vesk {
namespace {

// Messages are a 64-bit length, then that many bytes.
bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool writeMessage(int fd, const std::string& message) {
  const uint64_t length = message.size();
  return writeAll(fd, &length, sizeof length) && writeAll(fd, message.data(), message.size());
}

// Reads exactly size bytes; false on end of stream, an error or the
// deadline (when one is given).
bool readAll(int fd, void* data, size_t size, const std::chrono::steady_clock::time_point* deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool readMessage(int fd, std::string& message, const std::chrono::steady_clock::time_point* deadline) {
  uint64_t length = 0;
  if (!readAll(fd, &length, sizeof length, deadline)) return false;
  if (length > (uint64_t(1) << 34)) return false;
  message.resize(size_t(length));
  return readAll(fd, message.data(), message.size(), deadline);
}

[[noreturn]] void serveForever(int fd, const IsolatedWorker::Serve& serve) {
  // The work may print why it gives up; the user reads this program's
  // message instead.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDERR_FILENO);
  std::string request;
  while (readMessage(fd, request, nullptr)) {
    if (!writeMessage(fd, serve(request))) break;
  }
  ::_exit(0);
}

}  // namespace

IsolatedWorker::IsolatedWorker(Serve serve, std::chrono::milliseconds timeout)
    : serve_(std::move(serve)), timeout_(timeout) {}

IsolatedWorker::~IsolatedWorker() { stop(); }

bool IsolatedWorker::start() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    // Never outlive the program: it may end without saying goodbye.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    serveForever(fds[1], serve_);
  }
  ::close(fds[1]);
  child_ = child;
  socket_ = fds[0];
  ++started_;
  return true;
}

void IsolatedWorker::stop() {
  if (socket_ >= 0) ::close(socket_);  // the child sees the end of its requests and leaves
  socket_ = -1;
  if (child_ > 0) {
    // A child that still works on an answer nobody waits for is ended.
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      const pid_t done = ::waitpid(child_, &status, WNOHANG);
      if (done == child_ || (done < 0 && errno != EINTR)) {
        child_ = -1;
        return;
      }
      ::usleep(1000);
    }
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

std::optional<std::string> IsolatedWorker::ask(const std::string& request) {
  if (child_ <= 0 && !start()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::string answer;
  if (writeMessage(socket_, request) && readMessage(socket_, answer, &deadline)) return answer;
  // Crashed, or still working past the deadline: ended, and the next request
  // starts a new child.
  if (child_ > 0) ::kill(child_, SIGKILL);
  stop();
  return std::nullopt;
}

}  // namespace vesk
