// The GUI suite: one application object for the whole process, in a fresh
// home directory so that the user's own settings file is never touched.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui_support.h"

// Set by main only after the application is created, and cleared once every test has run, so
// helpers that use it are only valid inside a test.
FXApp* gApp = nullptr;

static std::string gHome;

std::string homeDir() { return gHome; }
std::string settingsPath() { return gHome + "/vesk.ini"; }

void removeSettingsFiles() {
  // Removes the settings file and its ".bad" and ".bad2" siblings, so each test starts without
  // settings; unlink failing on a file that does not exist is simply ignored.
  for (const char* suffix : {"", ".bad", ".bad2"}) ::unlink((settingsPath() + suffix).c_str());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

FXDEFMAP(Poster) PosterMap[] = {FXMAPFUNC(SEL_TIMEOUT, Poster::ID_FIRE, Poster::onFire)};
FXIMPLEMENT(Poster, FXObject, PosterMap, ARRAYNUMBER(PosterMap))

Poster::Poster(FXApp* app, FXObject* target, FXSelector message, FXuint ms)
    : app_(app), target_(target), message_(message) {
  app_->addTimeout(this, ID_FIRE, ms);
}

Poster::~Poster() {
  // A Poster destroyed before its timeout fires cancels it; a default-built Poster has no app_ and
  // so skips this.
  if (app_) app_->removeTimeout(this, ID_FIRE);
}

long Poster::onFire(FXObject*, FXSelector, void*) {
  if (target_)
    target_->handle(this, message_, nullptr);
  else
    app_->stop(99);
  return 1;
}

bool pumpUntil(const std::function<bool()>& done, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The condition is checked before the deadline, so a condition already true returns true even
    // late; runOneEvent(false) returns false when nothing is pending, and the 1 ms sleep keeps the
    // loop from spinning.
    if (!gApp->runOneEvent(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ProbeWindow& WindowTest::open() {
  w = new ProbeWindow(gApp, &dialogs);
  w->create();
  gApp->forceRefresh();
  gApp->repaint();
  return *w;
}

void WindowTest::closeWindow() {
  if (!w) return;
  // The window deletes itself on ID_CLOSE, so the pointer is only dropped, and the pending events
  // are then drained.
  w->handle(w, FXSEL(SEL_COMMAND, FXTopWindow::ID_CLOSE), nullptr);
  w = nullptr;
  gApp->runWhileEvents();
}

int main(int argc, char** argv) {
  // Before anything reads HOME: the toolkit's registry and the program's
  // settings file both live there.
  char dir[] = "/tmp/vesk-gui-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  gHome = dir;
  setenv("HOME", dir, 1);

  ::testing::InitGoogleTest(&argc, argv);
  FXApp app("knee", "knee");
  app.init(argc, argv);
  app.create();
  gApp = &app;
  int rc = RUN_ALL_TESTS();
  gApp = nullptr;
  std::error_code ignored;
  // Errors from removing the temporary home are ignored; the test result alone sets the exit code.
  std::filesystem::remove_all(gHome, ignored);
  return rc;
}
