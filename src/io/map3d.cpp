/*
 * Packs a Map3D and the slice geometry into the fixed-size 3D map file. The size is 9 f64 planes
 * (18874368 bytes), a u16 plane (524288 bytes) and nine f64 values (72 bytes).
 */
#include "io/map3d.h"

#include <cstring>

namespace vesk {
namespace {

// Copies the bits of d and writes them lowest byte first, whatever the host byte order.
void putF64(std::vector<uint8_t>& out, size_t& at, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int b = 0; b < 8; ++b) out[at++] = uint8_t(v >> (8 * b));
}

}  // namespace

std::vector<uint8_t> encode3DMap(const State& st, const Map3D& m) {
  std::vector<uint8_t> out(k3DMapSize);
  size_t at = 0;
  // On a little-endian host the planes are copied in bulk, so profile, zones and labels must hold
  // exactly the sizes the file expects.
  if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    std::memcpy(out.data(), m.profile.data(), m.profile.size() * 8);
    at += m.profile.size() * 8;
    std::memcpy(out.data() + at, m.zones.data(), m.zones.size() * 8);
    at += m.zones.size() * 8;
    std::memcpy(out.data() + at, m.labels.data(), m.labels.size() * 2);
    at += m.labels.size() * 2;
  } else {
    for (double d : m.profile) putF64(out, at, d);
    for (double d : m.zones) putF64(out, at, d);
    for (uint16_t v : m.labels) {
      out[at++] = uint8_t(v);
      out[at++] = uint8_t(v >> 8);
    }
  }
  for (double d : st.imagePosition) putF64(out, at, d);
  for (double d : st.imageOrientation) putF64(out, at, d);
  return out;
}

}  // namespace vesk
