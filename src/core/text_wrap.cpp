#include "core/text_wrap.h"

namespace vesk {
namespace {

// Length in bytes of the UTF-8 character starting at s[i].
size_t charLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  while (i + n > s.size()) --n;
  return n == 0 ? 1 : n;
}

const std::string kIdeographicSpace = "\xE3\x80\x80";

}  // namespace

std::vector<std::string> wrapText(const std::string& utf8, int width,
                                  const std::function<int(const std::string&)>& measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = start;   // the line is utf8[start, end)
    size_t blank = 0;     // start of the last blank after the line's start, 0 when none
    size_t blankLength = 0;
    while (end < utf8.size()) {
      const size_t n = charLength(utf8, end);
      if (end > start && measure(utf8.substr(start, end + n - start)) > width) break;
      if (end > start && (utf8[end] == ' ' || utf8.compare(end, n, kIdeographicSpace) == 0)) {
        blank = end;
        blankLength = n;
      }
      end += n;
    }
    if (end < utf8.size() && blank > start) {
      lines.push_back(utf8.substr(start, blank - start));
      start = blank + blankLength;
    } else {
      lines.push_back(utf8.substr(start, end - start));
      start = end;
    }
  }
  return lines;
}

std::string elideMiddle(const std::string& utf8, int width, const std::function<int(const std::string&)>& measure) {
  if (measure(utf8) <= width) return utf8;
  // Character starts, so that no cut falls inside a character.
  std::vector<size_t> starts;
  for (size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(utf8.size());
  const size_t chars = starts.size() - 1;
  // Keep `keep` characters, the odd one at the end (the file name matters most).
  for (size_t keep = chars - 1; keep > 0; --keep) {
    const size_t head = keep / 2, tail = keep - head;
    std::string s = utf8.substr(0, starts[head]) + "…" + utf8.substr(starts[chars - tail]);
    if (measure(s) <= width) return s;
  }
  return "…";
}

}  // namespace vesk
