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

}  // namespace vesk
