/*
 * Runs a command line through the shell, reading its standard output from a pipe and sending its
 * standard error to a file in a temporary directory, which is read back once the process has
 * ended.
 */
#include "support/run_tool.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace vesk::testdata {

ToolRun runProgram(const std::string& program, const std::string& args) {
  TempDir errDir;
  const std::string errPath = errDir / "stderr.txt";
  ToolRun r;
  FILE* p = popen(("timeout 120 " + program + " " + args + " 2>" + errPath).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  // A run ended by a signal gives -1, and a failed popen returns with status -1 and both outputs
  // empty.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errPath);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

}  // namespace vesk::testdata
