/*
 * Builds the window title and the About text: the title is the loaded series' name or the fixed
 * name line, and the About text stacks the name line, a rule and version lines for compiler,
 * toolkit and Eigen.
 */
#include "core/app_info.h"

#include <Eigen/Core>

#include "core/format.h"

namespace vesk {

const char* const kTitleText = "T2/T1/ADC値解析ソフト Vesk2D 1.20a (2020/01/19)";

std::string windowTitle(const State& st) { return st.imageLoaded ? st.seriesName : std::string(kTitleText); }

// Clang is tested first because it also defines __GNUC__; any other compiler gets a generic line.
static std::string compilerLine() {
#if defined(__clang__)
  return formatString("Clang %d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  return formatString("GCC %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  return "C++17";
#endif
}

std::string aboutText(const std::string& toolkitName, int major, int minor, int level) {
  std::string text = kTitleText;
  text += "\n" + std::string(63, '-') + "\n";
  text += "開発環境\n";
  text += compilerLine() + "\n";
  text += formatString("%s %d.%d.%d\n", toolkitName.c_str(), major, minor, level);
  text += formatString("Eigen %d.%d.%d", EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION);
  return text;
}

}  // namespace vesk
