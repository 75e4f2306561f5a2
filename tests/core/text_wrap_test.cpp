#include "core/text_wrap.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Three pixels a byte: a Japanese character (three bytes) counts nine.
int measure(const std::string& s) { return int(s.size()) * 3; }

TEST(WrapText, BreaksAtTheLastBlankOrBetweenCharacters) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"short", 30, {"short"}},
      {"", 30, {}},
      {"one two three", 24, {"one two", "three"}},             // the blank goes with the break
      {"abcdefghij", 12, {"abcd", "efgh", "ij"}},              // no blank: between characters
      {"画像上で左クリック", 27, {"画像上", "で左ク", "リック"}},  // never inside a character
      {"(1,1)\xE3\x80\x80設定", 27, {"(1,1)", "設定"}},           // the ideographic space breaks too
      {"x", 1, {"x"}},                                         // wider than the width: alone
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width, measure), c.lines) << c.text;
}

// One unit per character (the ellipsis too), whatever its bytes.
int characters(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ElideMiddle, KeepsBothEndsOfAPathAndWholeCharacters) {
  struct Case {
    std::string text;
    int width;
    std::string shown;
  };
  const Case cases[] = {
      {"map: /a/b.map", 13, "map: /a/b.map"},           // fits
      {"map: /data/knee/own_map.map", 13, "map: /…ap.map"},
      {"mask: /データ/膝/解析.msk", 10, "mask…析.msk"},  // cut between characters
      {"abc", 0, "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elideMiddle(c.text, c.width, characters), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace vesk
