#include "common/sys/big_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace torv::sys {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

// The block is placed on a huge-page boundary (the mapping is cut down to it), since
// only whole aligned huge pages can back it.
void* map_big_block(std::size_t bytes) {
  const std::size_t size = rounded(bytes);
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = start + size + kHugePage - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  (void)::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void unmap_big_block(void* block, std::size_t bytes) { ::munmap(block, rounded(bytes)); }

}  // namespace torv::sys
