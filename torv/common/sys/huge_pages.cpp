#include "common/sys/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace torv::sys {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Rounds up to whole huge pages: a huge page is only used where the region covers all of it.
std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* map_huge(std::size_t bytes) noexcept {
  std::size_t size = rounded(bytes);
  if (size < bytes) return nullptr;
  // Map one huge page more than needed, then trim both ends to a 2 MB boundary.
  std::size_t span = size + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  std::size_t tail = (start + span) - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* p = reinterpret_cast<void*>(aligned);
  (void)::madvise(p, size, MADV_HUGEPAGE);  // without huge pages the memory still works
  return p;
}

void unmap_huge(void* p, std::size_t bytes) noexcept {
  if (p != nullptr) ::munmap(p, rounded(bytes));
}

}  // namespace torv::sys
