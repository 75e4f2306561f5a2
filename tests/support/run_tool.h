// Runs a built command-line program as a user would type it and keeps what
// it printed.
#pragma once

#include <string>

namespace vesk::testdata {

struct ToolRun {
  int status = -1;  // exit status, -1 when the program did not end normally
  std::string out, err;
};

// `program args` through the shell, cut off after two minutes (a run that
// waits on a named pipe would otherwise hang the suite).
ToolRun runProgram(const std::string& program, const std::string& args);

}  // namespace vesk::testdata
