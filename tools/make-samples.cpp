// make-samples [--cohort] DIR: writes the synthetic knee series (T2 and
// inversion recovery, as Analyze pairs with their parameter lists and as
// DICOM directories, and a DICOM study) into DIR. With --cohort also the
// outline and cuts of the femoral cartilage, so that DIR holds every file
// workflow/manifest.example.tsv names.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "sample_clicks.h"
#include "support/knee_phantom.h"

namespace {

void writeText(const std::string& path, const char* text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cohort = argc == 3 && std::strcmp(argv[1], "--cohort") == 0;
  if (argc != 2 + int(cohort) || argv[argc - 1][0] == '-') {
    std::fprintf(stderr, "usage: %s [--cohort] DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  try {
    vesk::testdata::writeSamples(dir);
    if (cohort) {
      writeText(dir + "/knee_femoral_outline.txt", vesk::samples::kOutline);
      writeText(dir + "/knee_femoral_cuts.txt", vesk::samples::kCuts);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-samples: %s\n", e.what());
    return 1;
  }
  std::printf("sample series written to %s\n", dir.c_str());
  return 0;
}
