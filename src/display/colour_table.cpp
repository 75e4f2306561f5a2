#include "display/colour_table.h"

namespace vesk {

namespace {

// The ramps are computed in single precision, dividing before multiplying,
// and each component truncated to a byte; the table must match that exactly.
struct Rgb {
  uint8_t r, g, b;
};

Rgb blueToRed(int i) {
  const int j = 1023 - i;
  if (i <= 306) return {0, uint8_t(int((float(i) / 306.0f) * 255.0f)), 255};
  if (i <= 511) return {0, 255, uint8_t(int((float(j - 512) / 204.0f) * 255.0f))};
  if (i <= 715) return {uint8_t(int((float(i - 512) / 203.0f) * 255.0f)), 255, 0};
  return {255, uint8_t(int((float(j) / 307.0f) * 255.0f)), 0};
}

}  // namespace

void buildColourTable(State& st) {
  for (int k = 0; k < kLutSize; ++k) {
    Rgb c;
    switch (st.lutMode) {
      case 1: c = blueToRed(k); break;
      case 2: c = blueToRed(kLutSize - 1 - k); break;
      case 3: {
        uint8_t v = uint8_t(int((float(k) * 255.0f) / 1023.0f));
        c = {v, v, v};
        break;
      }
      default: return;  // unknown ramp: keep the table as it was
    }
    st.lutRed[k] = c.r;
    st.lutGreen[k] = c.g;
    st.lutBlue[k] = c.b;
  }
}

void updateColourTable(State& st) {
  if (st.lutTableMode == st.lutMode) return;
  buildColourTable(st);
  st.lutTableMode = st.lutMode;
}

void packColourTable(const State& st, PackedTable& out) {
  for (int i = 0; i < kLutSize; ++i) out[i] = lutColour(st, i);
}

}  // namespace vesk
