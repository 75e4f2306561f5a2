#include "analysis/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk {

namespace {

inline void setPixel(uint16_t* mask, int x, int y, uint16_t value) {
  if (x >= 0 && x < kGrid && y >= 0 && y < kGrid) mask[size_t(y) * kGrid + x] = value;
}

}  // namespace

void RasterBox::include(int x, int y) {
  x0 = std::min(x0, x);
  y0 = std::min(y0, y);
  x1 = std::max(x1, x);
  y1 = std::max(y1, y);
}

RasterBox RasterBox::grown(int margin) const {
  if (empty()) return *this;
  return RasterBox{std::max(0, x0 - margin), std::max(0, y0 - margin), std::min(kGrid - 1, x1 + margin),
                   std::min(kGrid - 1, y1 + margin)};
}

void drawMaskLine(uint16_t* mask, int x0, int y0, int x1, int y1, uint16_t value) {
  setPixel(mask, x0, y0, value);
  setPixel(mask, x1, y1, value);
  // Loops run only over the rows or columns of the grid: pixels beyond it
  // would be skipped anyway, and wild coordinates cost nothing.
  if (x0 == x1) {
    const int lo = std::max(std::min(y0, y1), 0), hi = std::min(std::max(y0, y1), kGrid - 1);
    for (int y = lo; y <= hi; ++y) setPixel(mask, x0, y, value);
    return;
  }
  const double s = double(y1 - y0) / double(x1 - x0);
  const double c = y0 - x0 * s;
  if (std::abs(y1 - y0) < std::abs(x1 - x0)) {
    const int lo = std::max(std::min(x0, x1), 0), hi = std::min(std::max(x0, x1), kGrid - 1);
    for (int x = lo; x <= hi; ++x) setPixel(mask, x, int(std::trunc(x * s + c + 0.5)), value);
  } else {
    const int lo = std::max(std::min(y0, y1), 0), hi = std::min(std::max(y0, y1), kGrid - 1);
    for (int y = lo; y <= hi; ++y) setPixel(mask, int(std::trunc((y - c) / s + 0.5)), y, value);
  }
}

void clearBox(uint16_t* mask, const RasterBox& box) {
  const int x0 = std::max(box.x0, 0), x1 = std::min(box.x1, kGrid - 1);
  const int y0 = std::max(box.y0, 0), y1 = std::min(box.y1, kGrid - 1);
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) std::fill_n(mask + size_t(y) * kGrid + x0, x1 - x0 + 1, uint16_t(0));
}

ComponentLabeller::ComponentLabeller() : work_(kGridPixels, 0) {
  // Enough for any ordinary outline; a pathological one grows the tables once.
  parent_.reserve(1 << 16);
  final_.reserve(1 << 16);
}

int ComponentLabeller::label(uint16_t* mask, const RasterBox& box) {
  // The frame of the grid is never visited.
  const int bx0 = std::max(box.x0, 1), bx1 = std::min(box.x1, kGrid - 2);
  const int by0 = std::max(box.y0, 1), by1 = std::min(box.y1, kGrid - 2);
  // Entry 0 stands for "no label". The root of a class is its smallest label,
  // so parent_[n] <= n throughout.
  parent_.clear();
  parent_.push_back(0);
  if (bx0 > bx1 || by0 > by1) return 0;
  auto find = [this](uint32_t n) {
    uint32_t root = n;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[n] != root) {
      const uint32_t next = parent_[n];
      parent_[n] = root;
      n = next;
    }
    return root;
  };

  // First pass: provisional labels from the left and upper neighbours. Work
  // entries are written for every pixel of the box before they are read, so
  // nothing of an earlier call leaks in.
  for (int y = by0; y <= by1; ++y) {
    const size_t row = size_t(y) * kGrid;
    for (int x = bx0; x <= bx1; ++x) {
      const size_t i = row + x;
      if (mask[i] != 0) {
        work_[i] = 0;
        continue;
      }
      const uint32_t left = x > bx0 ? work_[i - 1] : 0;
      const uint32_t up = y > by0 ? work_[i - kGrid] : 0;
      if (left == 0 && up == 0) {
        const uint32_t n = uint32_t(parent_.size());
        parent_.push_back(n);
        work_[i] = n;
      } else if (left == 0 || up == 0 || left == up) {
        work_[i] = left | up;  // the one that is set (or both, equal)
      } else {
        const uint32_t a = find(left), b = find(up);
        const uint32_t lo = std::min(a, b);
        parent_[std::max(a, b)] = lo;
        work_[i] = lo;
      }
    }
  }

  // Number the classes in increasing order of their smallest label, which is
  // the order of their first pixel in scan order.
  const size_t labels = parent_.size();
  final_.resize(labels);
  final_[0] = 0;
  uint32_t components = 0;
  for (size_t n = 1; n < labels; ++n) {
    if (parent_[n] == n) {
      ++components;
      final_[n] = uint16_t(std::min<uint32_t>(components, kLargestLabel));
    } else {
      final_[n] = final_[parent_[n]];  // parent_[n] < n: numbered already
    }
  }

  // Second pass: the final numbers.
  for (int y = by0; y <= by1; ++y) {
    const size_t row = size_t(y) * kGrid;
    for (int x = bx0; x <= bx1; ++x) {
      const uint32_t w = work_[row + x];
      if (w) mask[row + x] = final_[w];
    }
  }
  return int(components);
}

int labelComponents(uint16_t* mask, const RasterBox& box) {
  thread_local ComponentLabeller labeller;
  return labeller.label(mask, box);
}

}  // namespace vesk
