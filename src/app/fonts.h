// The program's four fonts. The interface asks for "MS UI Gothic"; a shipped
// fontconfig alias maps it to an installed Japanese Gothic face, and a list
// of fallbacks catches systems where the alias does not apply.
#pragma once

#include <fx.h>

#include <string>

struct Fonts {
  FXFont* gothic9 = nullptr;   // the application's normal font
  FXFont* gothic8 = nullptr;
  FXFont* gothic12 = nullptr;  // status label and canvas texts
  FXFont* times9 = nullptr;
  FXFont* narrow7 = nullptr;   // fixed pitch, 7 point: numbers in narrow cells
};

// Where the alias file was found ("" when nowhere): next to the program, in
// ../share/vesk2d beside it, or in the source tree the program was built from.
std::string findFontAliasFile();

// Loads the alias file into fontconfig, once per process. Must run before the
// first font is created.
void loadFontAliases();

// Creates the four fonts (created on the display, so their glyphs can be
// checked). A Gothic face without Japanese glyphs is replaced by the first
// installed candidate that has them.
Fonts createFonts(FXApp* app);
void deleteFonts(Fonts& fonts);
