// The main window: control tree, message map and thin handlers that call the core.
#pragma once

#include <fx.h>

#include <memory>

#include "core/state.h"

class MyWindow : public FXMainWindow {
  FXDECLARE(MyWindow)
 protected:
  MyWindow() {}

 public:
  enum { ID_TITLE = 61 };
  explicit MyWindow(FXApp* app);
  ~MyWindow() override;
  void create() override;
  long onUpdTitle(FXObject*, FXSelector, void*);

  vesk::State& state() { return *state_; }

 private:
  std::unique_ptr<vesk::State> state_;
};
