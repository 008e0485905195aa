#pragma once
// Blocks of memory mapped on their own and asked to be backed by huge pages.

#include <cstddef>

namespace torv::sys {

// Maps a block of `bytes` on a huge-page boundary; nullptr when the system refuses.
void* map_big_block(std::size_t bytes);
// Unmaps a block that map_big_block gave for `bytes`.
void unmap_big_block(void* block, std::size_t bytes);

}  // namespace torv::sys
