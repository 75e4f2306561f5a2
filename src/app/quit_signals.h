// SIGINT and SIGTERM end the program through the window's quit command, so
// that a terminated program still saves its settings.
//
// The signal handler only writes a byte into a pipe (async-signal-safe); the
// event loop watches the pipe's read end and delivers SEL_IO_READ with the
// given message to the target, where the ordinary quit runs. A second signal
// while the first is being handled ends the program the default way.
#pragma once

#include <fx.h>

class QuitSignals {
 public:
  QuitSignals(FXApp* app, FXObject* target, FXSelector message);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Empties the pipe; true when a signal had arrived.
  bool drain();

 private:
  FXApp* app_;
  bool watching_ = false;
};
