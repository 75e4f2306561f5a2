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

}  // namespace vesk
