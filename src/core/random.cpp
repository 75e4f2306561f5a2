#include "core/random.h"

namespace vesk {
namespace {
// The linear congruential step of the classic C library generator, kept per
// thread so that parallel fits neither race nor serialise on a lock.
thread_local uint32_t tlsState = 1;
}  // namespace

int threadRand() {
  tlsState = tlsState * 1103515245u + 12345u;
  return int((tlsState >> 16) & 0x7fff);
}

void seedThreadRand(uint32_t seed) { tlsState = seed; }

StartDraws pixelStartDraws(uint32_t pixel) {
  // A 32-bit finaliser spreads neighbouring indices over the whole state
  // space; then two steps of the same generator as above.
  uint32_t state = pixel + 0x9e3779b9u;
  state = (state ^ (state >> 16)) * 0x85ebca6bu;
  state = (state ^ (state >> 13)) * 0xc2b2ae35u;
  state ^= state >> 16;
  state = state * 1103515245u + 12345u;
  const int first = int((state >> 16) & 0x7fff);
  state = state * 1103515245u + 12345u;
  return StartDraws{first, int((state >> 16) & 0x7fff)};
}

}  // namespace vesk
