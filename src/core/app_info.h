// The program's name line, window title and About text.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// "T2/T1/ADC値解析ソフト Vesk2D 1.20a (2020/01/19)"
extern const char* const kTitleText;

// With a series loaded the title names it (its Analyze file or DICOM
// directory); otherwise the name line.
std::string windowTitle(const State& st);

// Name line, a rule of 63 '-', "開発環境" and one line per tool and library:
// the compiler, the GUI toolkit (its version given by the caller, who knows
// it) and the linear-algebra library this program was built with.
std::string aboutText(const std::string& toolkitName, int major, int minor, int level);

}  // namespace vesk
