/*
 * Builds the values of the map files from State and writes them as little-endian float32.
 */
#include "io/map_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vesk {

std::vector<float> displayedMapValues(const State& st) {
  std::vector<float> out(kGridPixels);
  // Values up to the limit pass unchanged, so nothing bounds them from below.
  const double limit = st.calcLimitHigh;
  for (size_t i = 0; i < out.size(); ++i) {
    double v = st.mapDisplay[i];
    if (!(v <= limit)) v = limit;  // not-a-number too: a pixel no fit could fill
    out[i] = float(v);
  }
  return out;
}

double boundedByCalcRow(const State& st, double v) {
  if (v < st.calcLimitLow) return st.calcLimitLow;
  if (v < st.calcLow) return st.calcLow;
  if (v <= st.calcHigh) return v;
  if (v <= st.calcLimitHigh) return st.calcHigh;
  return st.calcLimitHigh;
}

std::vector<float> nativeMapValues(const State& st, int plane, bool applyCalcBounds) {
  // The dimensions are read as unsigned 16-bit values; a zero width or height leaves pixels 0, and
  // the function returns empty.
  const size_t pixels = size_t(uint16_t(st.dimsOriginal[1])) * uint16_t(st.dimsOriginal[2]);
  // fitResult must hold both planes: a 256 x 256 series needs 131072 values, and plane 1 starts at
  // 65536.
  if (pixels == 0 || (plane != 0 && plane != 1) || st.fitResult.size() != 2 * pixels) return {};
  std::vector<float> out(pixels);
  const double* src = st.fitResult.data() + size_t(plane) * pixels;
  // With bounds 0, 10, 100 and 200, a value of 150 is written as 100 and a value of 5 as 10.
  for (size_t i = 0; i < pixels; ++i) out[i] = float(applyCalcBounds ? boundedByCalcRow(st, src[i]) : src[i]);
  return out;
}

std::vector<uint8_t> float32Bytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  // Bytes are placed lowest first, so the file is little-endian on any host.
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    bytes[4 * i] = uint8_t(bits);
    bytes[4 * i + 1] = uint8_t(bits >> 8);
    bytes[4 * i + 2] = uint8_t(bits >> 16);
    bytes[4 * i + 3] = uint8_t(bits >> 24);
  }
  return bytes;
}

bool writeFloat32File(const std::string& path, const std::vector<float>& values) {
  const std::vector<uint8_t> bytes = float32Bytes(values);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose can still fail while flushing buffered data, so its result counts as well.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

}  // namespace vesk
