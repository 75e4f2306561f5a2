/*
 * Turns SIGINT and SIGTERM into a byte on a process-wide non-blocking pipe that the FOX event loop
 * watches. The constructor empties stale bytes, registers the read end and installs the handler,
 * saving the previous actions. The destructor restores those actions, unregisters the input and
 * drains again.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previous[2];
const int kSignals[2] = {SIGINT, SIGTERM};

void onQuitSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(pipeFds[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// One pipe for the life of the process; both ends non-blocking.
bool ensurePipe() {
  if (pipeFds[0] >= 0) return true;
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeFds[0] = pipeFds[1] = -1;
    return false;
  }
  return true;
}

}  // namespace

QuitSignals::QuitSignals(FXApp* app, FXObject* target, FXSelector message) : app_(app) {
  if (!ensurePipe()) return;
  drain();
  app_->addInput(pipeFds[0], INPUT_READ, target, message);
  struct sigaction sa {};
  sa.sa_handler = onQuitSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action after the first delivery, so a second signal ends the
  // process.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &previous[i]);
  watching_ = true;
}

QuitSignals::~QuitSignals() {
  if (!watching_) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  app_->removeInput(pipeFds[0], INPUT_READ);
  drain();
}

bool QuitSignals::drain() {
  if (pipeFds[0] < 0) return false;
  bool any = false;
  char buf[64];
  while (read(pipeFds[0], buf, sizeof(buf)) > 0) any = true;
  return any;
}
