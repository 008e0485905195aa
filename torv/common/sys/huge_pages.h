#pragma once
// Memory for large tables that are built once and then read. A fresh process pays a page
// fault for every 4 KB page it first touches; a region advised for huge pages faults once
// per 2 MB instead.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace torv::sys {

// Gives the request size from which HugePageAllocator maps its own huge-page region.
inline constexpr std::size_t kHugePageMinBytes = std::size_t{1} << 20;

// Maps `bytes` (at least kHugePageMinBytes) of zeroed memory aligned to 2 MB and advised for
// huge pages; returns nullptr when the system has none to give.
void* map_huge(std::size_t bytes) noexcept;
// Unmaps memory that map_huge gave for the same `bytes`.
void unmap_huge(void* p, std::size_t bytes) noexcept;

// Allocates like std::allocator, but takes large blocks from map_huge.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  // Returns room for `n` objects; throws std::bad_alloc like operator new.
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageMinBytes) return std::allocator<T>().allocate(n);
    void* p = map_huge(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  // Returns the room of `n` objects that allocate(n) gave.
  void deallocate(T* p, std::size_t n) noexcept {
    std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageMinBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      unmap_huge(p, bytes);
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const HugePageAllocator<U>&) const noexcept {
    return false;
  }
};

}  // namespace torv::sys
