// Shared pieces of the GUI suite: the one application object, a window that
// records the messages its controls send, widget look-ups and event pumping.
#pragma once

#include <fx.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/my_window.h"
#include "support/scripted_ui.h"

extern FXApp* gApp;

// The fresh home directory the suite runs in, and its settings file.
std::string homeDir();
std::string settingsPath();
void removeSettingsFiles();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// A main window that records every (type, id) it is asked to handle.
class ProbeWindow : public MyWindow {
 public:
  using MyWindow::MyWindow;
  long handle(FXObject* sender, FXSelector sel, void* ptr) override {
    received.emplace_back(FXSELTYPE(sel), FXSELID(sel));
    return MyWindow::handle(sender, sel, ptr);
  }
  bool got(FXuint type, FXuint id) const {
    for (const auto& m : received)
      if (m.first == type && m.second == id) return true;
    return false;
  }
  std::vector<std::pair<FXuint, FXuint>> received;
};

// Sends one message to a target from inside the event loop (after ms), or,
// without a target, stops the loop with code 99 (a watchdog).
class Poster : public FXObject {
  FXDECLARE(Poster)
 public:
  enum { ID_FIRE = 1 };
  Poster() {}
  Poster(FXApp* app, FXObject* target, FXSelector message, FXuint ms);
  ~Poster() override;
  long onFire(FXObject*, FXSelector, void*);

 private:
  FXApp* app_ = nullptr;
  FXObject* target_ = nullptr;
  FXSelector message_ = 0;
};

// Every widget of type T under root whose data target is bound to field.
template <typename T>
std::vector<T*> boundTo(FXWindow* root, const void* field) {
  std::vector<T*> found;
  std::function<void(FXWindow*)> walk = [&](FXWindow* w) {
    for (FXWindow* c = w->getFirst(); c; c = c->getNext()) {
      if (auto* t = dynamic_cast<T*>(c)) {
        auto* dt = dynamic_cast<FXDataTarget*>(t->getTarget());
        if (dt && dt->getData() == field) found.push_back(t);
      }
      walk(c);
    }
  };
  walk(root);
  return found;
}

// Every widget of type T under root whose text (before any tool tip) is
// text, in construction order.
template <typename T>
std::vector<T*> allWithText(FXWindow* root, const std::string& text) {
  std::vector<T*> found;
  std::function<void(FXWindow*)> walk = [&](FXWindow* w) {
    for (FXWindow* c = w->getFirst(); c; c = c->getNext()) {
      if (auto* t = dynamic_cast<T*>(c))
        if (std::string(t->getText().text()) == text) found.push_back(t);
      walk(c);
    }
  };
  walk(root);
  return found;
}

template <typename T>
T* withText(FXWindow* root, const std::string& text) {
  auto found = allWithText<T>(root, text);
  return found.empty() ? nullptr : found.front();
}

// Runs the event loop until done() or the time is up; true when done.
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000);

// A window made for one test: dialogs answered by a ScriptedUi, created and
// shown, widgets updated from the state.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { removeSettingsFiles(); }
  void TearDown() override { closeWindow(); }
  ProbeWindow& open();
  // Ends the window the way closing it does (the window deletes itself).
  void closeWindow();
  void refresh() { gApp->forceRefresh(); }

  vesk::ScriptedUi dialogs;
  ProbeWindow* w = nullptr;
};
