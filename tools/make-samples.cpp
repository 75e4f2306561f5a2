// make-samples DIR: writes the synthetic knee series (T2 and inversion
// recovery, as Analyze pairs with their parameter lists and as DICOM
// directories) into DIR.
#include <cstdio>
#include <exception>

#include "support/knee_phantom.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    vesk::testdata::writeSamples(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-samples: %s\n", e.what());
    return 1;
  }
  std::printf("sample series written to %s\n", argv[1]);
  return 0;
}
