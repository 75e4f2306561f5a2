// A vector whose first, fixed-size allocation comes zeroed from the system
// (fresh pages of an anonymous mapping, or calloc for small sizes) instead of
// being written with zeros: the large fixed buffers of a State (tens of
// megabytes, mostly never touched by a one-slice run) then cost no page until
// they are used. Elements are value-initialised as usual in every
// other case (a resize after a clear, say), so the contents are always what a
// std::vector would hold.
#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

namespace detail {
inline thread_local bool gFreshZeroedStorage = false;
}

template <class T>
struct ZeroedAllocator {
  static_assert(std::is_trivially_copyable_v<T>, "only for plain data, whose all-zero bytes are a zero value");
  using value_type = T;
  ZeroedAllocator() noexcept = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  // From this size on the storage is mapped on its own, so its pages are
  // zero until written and go back to the system when it is freed; calloc
  // would have to clear a block the heap had used before.
  static constexpr size_t kMappedBytes = size_t(1) << 18;
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    if (n * sizeof(T) >= kMappedBytes) {
      void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) >= kMappedBytes)
      ::munmap(p, n * sizeof(T));
    else
      std::free(p);
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      if (detail::gFreshZeroedStorage) return;  // calloc's zeros are the value
    }
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const ZeroedAllocator<U>&) const noexcept { return false; }
};

template <class T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

// Sizes an empty vector to n zero elements from fresh calloc storage.
template <class T>
void allocateZeroed(ZeroedVector<T>& v, size_t n) {
  ZeroedVector<T>().swap(v);
  detail::gFreshZeroedStorage = true;
  try {
    v.resize(n);
  } catch (...) {
    detail::gFreshZeroedStorage = false;
    throw;
  }
  detail::gFreshZeroedStorage = false;
}

}  // namespace vesk
