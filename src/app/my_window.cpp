#include "app/my_window.h"

FXDEFMAP(MyWindow) MyWindowMap[] = {
    FXMAPFUNC(SEL_UPDATE, MyWindow::ID_TITLE, MyWindow::onUpdTitle),
};
FXIMPLEMENT(MyWindow, FXMainWindow, MyWindowMap, ARRAYNUMBER(MyWindowMap))

MyWindow::MyWindow(FXApp* app)
    : FXMainWindow(app, "", nullptr, nullptr, DECOR_ALL, 0, 0, 1000, 695), state_(std::make_unique<vesk::State>()) {
  setTarget(this);
  setSelector(ID_TITLE);
}

MyWindow::~MyWindow() {}

void MyWindow::create() {
  FXMainWindow::create();
  show(PLACEMENT_SCREEN);
}

long MyWindow::onUpdTitle(FXObject*, FXSelector, void*) {
  FXString title = "T2/T1/ADC値解析ソフト Vesk2D 1.20a (2020/01/19)";
  if (getTitle() != title) setTitle(title);
  return 1;
}
