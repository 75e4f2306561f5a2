/*
 * Starts the toolkit, builds the main window and runs the event loop.
 */
#include <fx.h>

#include "app/my_window.h"

int main(int argc, char** argv) {
  FXApp app("knee", "knee");
  app.init(argc, argv);
  new MyWindow(&app);
  app.create();
  return app.run();
}
