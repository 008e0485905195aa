#include "drel/engine/candidate_screen.h"

namespace torv::drel::engine {

// Everything the screen calls is inlined here, so the whole block loop runs on AVX2.
__attribute__((target("avx2"), flatten)) void CandidateScreen::keep_by_rows4(
    std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct, std::size_t blocks,
    std::size_t block, std::uint64_t keep[4]) {
  keep_blocks<4>(len, rows, distinct, blocks, block, keep);
}

}  // namespace torv::drel::engine
