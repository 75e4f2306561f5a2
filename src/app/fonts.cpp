/*
 * Finds the fontconfig alias file, loads it into fontconfig once, then builds the program's fonts,
 * so createFonts must load the aliases before creating any face. Each Gothic size is chosen by
 * creating candidate faces on the display and probing them for a Japanese glyph. The remaining
 * faces are requested by name. deleteFonts frees every font and resets the struct.
 */
#include "app/fonts.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

bool fileExists(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

std::string programDirectory() {
  char buf[PATH_MAX];
  // readlink does not null-terminate, so the length it returns builds the string; one byte is left
  // spare, and a failure yields "".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  std::string exe(buf, size_t(n));
  // "/opt/v/bin/vesk2d" gives "/opt/v/bin"; a path without a slash gives "".
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

// 日: a glyph every Japanese face has and Latin faces lack.
constexpr FXwchar kJapaneseProbe = 0x65E5;

FXFont* createGothic(FXApp* app, FXuint points) {
  static const char* const kFaces[] = {"MS UI Gothic", "IPAPGothic", "IPAGothic", "IPA Pゴシック",
                                       "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic", "Droid Sans Fallback"};
  FXFont* first = nullptr;
  // The first face created is kept as a fallback and each later face without the glyph is deleted.
  // A face with the glyph is returned and the kept fallback is deleted; when the first face itself
  // matches, first is still null and the delete does nothing.
  for (const char* face : kFaces) {
    FXFont* font = new FXFont(app, face, points, FXFont::Normal);
    font->create();
    if (font->hasChar(kJapaneseProbe)) {
      delete first;
      return font;
    }
    if (!first) {
      first = font;
    } else {
      delete font;
    }
  }
  std::fprintf(stderr, "vesk2d: no installed font can draw Japanese text (install fonts-ipafont-gothic)\n");
  return first;
}

}  // namespace

std::string findFontAliasFile() {
  std::string dir = programDirectory();
  if (!dir.empty()) {
    if (fileExists(dir + "/fonts.conf")) return dir + "/fonts.conf";
    if (fileExists(dir + "/../share/vesk2d/fonts.conf")) return dir + "/../share/vesk2d/fonts.conf";
  }
#ifdef VESK_FONTS_CONF
  if (fileExists(VESK_FONTS_CONF)) return VESK_FONTS_CONF;
#endif
  return "";
}

void loadFontAliases() {
  static bool loaded = false;
  if (loaded) return;
  // The flag is set before the lookup, so a missing or failing alias file is not tried again on
  // later calls.
  loaded = true;
  std::string path = findFontAliasFile();
  if (path.empty()) return;
  FcConfig* config = FcConfigGetCurrent();
  if (!config || !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue))
    std::fprintf(stderr, "vesk2d: could not load the font aliases in %s\n", path.c_str());
}

Fonts createFonts(FXApp* app) {
  loadFontAliases();
  Fonts f;
  f.gothic9 = createGothic(app, 9);
  f.gothic8 = createGothic(app, 8);
  f.gothic12 = createGothic(app, 12);
  f.times9 = new FXFont(app, "times", 9, FXFont::Normal);
  f.times9->create();
  // The fixed-pitch face of the Gothic family has narrower digits than the
  // proportional one: five characters fit a 30-pixel table column.
  f.narrow7 = new FXFont(app, "IPAGothic", 7, FXFont::Normal);
  f.narrow7->create();
  return f;
}

void deleteFonts(Fonts& f) {
  delete f.gothic9;
  delete f.gothic8;
  delete f.gothic12;
  delete f.times9;
  delete f.narrow7;
  // Resetting to null pointers makes a second call delete nothing twice.
  f = Fonts{};
}
