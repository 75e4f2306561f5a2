// Breaking a text into lines that fit a width, for labels of a fixed size.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vesk {

// Splits utf8 into lines no wider than width, as measure reports widths.
// A line ends at its last blank (ASCII or ideographic) when it has one past
// its start, which the break then drops; otherwise between two characters
// (Japanese text has no blanks). A character wider than width stands alone.
std::vector<std::string> wrapText(const std::string& utf8, int width,
                                  const std::function<int(const std::string&)>& measure);

// utf8 itself when it fits width; otherwise its start and end around "…",
// as much of both as fits (whole characters only), for a path in a label.
std::string elideMiddle(const std::string& utf8, int width, const std::function<int(const std::string&)>& measure);

}  // namespace vesk
