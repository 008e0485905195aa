#pragma once
// An allocator for the large arrays of tables that are filled once and read at random:
// a block of a megabyte or more is mapped on its own and asked to be backed by huge
// pages, so that filling it takes a few page faults instead of hundreds and reading it
// at random misses the address translation cache far less often.

#include <cstddef>
#include <new>

#include "common/sys/big_block.h"

namespace torv::tables {

// The size from which a block is mapped on its own.
inline constexpr std::size_t kBigBlock = std::size_t{1} << 20;

template <class T>
class BigAllocator {
 public:
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}

  // Returns room for `n` values; throws std::bad_alloc as operator new does.
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kBigBlock) return static_cast<T*>(::operator new(bytes));
    void* block = sys::map_big_block(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  // Gives back room that allocate(n) gave.
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kBigBlock) {
      ::operator delete(p);
    } else {
      sys::unmap_big_block(p, bytes);
    }
  }
  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const BigAllocator<U>&) const {
    return false;
  }
};

}  // namespace torv::tables
