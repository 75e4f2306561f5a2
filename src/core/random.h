// The simplex start needs the classic rand() range 0..32767 without the
// shared state of the C library: each thread draws from its own generator.
#pragma once

#include <cstdint>

namespace vesk {

constexpr int kRandMax = 32767;

// Next value 0..32767 of the calling thread's generator.
int threadRand();
// Restarts the calling thread's generator (tests use it for repeatable draws).
void seedThreadRand(uint32_t seed);

// The two start draws (0..32767 each, in drawing order) of pixel q of a map
// fit: the classic generator seeded from a hash of the pixel index. They do not
// depend on which thread, section or SIMD lane fits the pixel, so a map is the
// same on every run and every instruction set.
struct StartDraws {
  int first, second;
};
StartDraws pixelStartDraws(uint32_t pixel);

}  // namespace vesk
