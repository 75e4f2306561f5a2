// Work that may stop the whole process (a decoding library that aborts on a
// damaged stream) done in a child process that serves one request after
// another: started on the first request, kept for the next ones, and started
// again after it died, so that a crash costs the request, never the program,
// and the program pays for one process, not one per request.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vesk {

class IsolatedWorker {
 public:
  // serve runs in the child: a request in, its answer out.
  using Serve = std::function<std::string(const std::string& request)>;

  IsolatedWorker(Serve serve, std::chrono::milliseconds timeout);
  ~IsolatedWorker();  // ends the child
  IsolatedWorker(const IsolatedWorker&) = delete;
  IsolatedWorker& operator=(const IsolatedWorker&) = delete;

  // The child's answer, or nothing when the child could not be started, ended
  // before answering (it crashed) or took longer than the timeout (it is then
  // killed). The next request starts a new child.
  std::optional<std::string> ask(const std::string& request);

  // How many children were started so far.
  int started() const { return started_; }

 private:
  bool start();
  void stop();

  Serve serve_;
  std::chrono::milliseconds timeout_;
  pid_t child_ = -1;
  int socket_ = -1;
  int started_ = 0;
};

}  // namespace vesk
