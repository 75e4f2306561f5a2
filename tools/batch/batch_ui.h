// A Ui for running the window's commands without a window: every open-file
// or open-directory dialog is answered with one given path, questions are
// answered "No" (nothing loaded is ever discarded), and everything the window
// would have shown (information boxes, status text) is recorded.
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"
#include "support/scripted_ui.h"

namespace vesk {

class BatchUi : public ScriptedUi {
 public:
  // The settings store starts with the program's defaults, so a command that
  // reads the settings back finds what a fresh window would find, and the
  // user's own settings file is neither read nor written.
  explicit BatchUi(const State& fresh) { writeSettings(fresh, store); }

  // Path handed to the next open dialogs; empty cancels them.
  std::string dialogAnswer;

  std::optional<std::string> openFile(const FileDialogRequest& req) override { return answer(req); }
  std::optional<std::string> openDirectory(const FileDialogRequest& req) override { return answer(req); }
  std::optional<std::string> saveFile(const FileDialogRequest& req) override {
    fileRequests.push_back(req);
    return std::nullopt;
  }

 private:
  std::optional<std::string> answer(const FileDialogRequest& req) {
    fileRequests.push_back(req);
    if (dialogAnswer.empty()) return std::nullopt;
    return dialogAnswer;
  }
};

}  // namespace vesk
