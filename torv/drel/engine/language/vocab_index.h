#pragma once
// A vocabulary's deletion index: the fingerprint of its indexed words, then the index from
// the cache file or built and cached. Engine assembly calls it; the image stores the fingerprint.

#include <cstdint>
#include <optional>
#include <string>

#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {

// Returns the fingerprint that names the cache file: the words of non-zero frequency and their ids.
std::uint64_t vocab_fingerprint(const Vocab& vocab);
// Builds the index of every word of non-zero frequency of `vocab`.
DeletionIndex build_deletion_index(const Vocab& vocab);
// Fills `vocab.deletion_index` from a sound cache file in `cache_folder`, else builds it and
// rewrites the cache; no cache with no folder. Cache failures are absorbed.
void fill_deletion_index(Vocab& vocab, const std::optional<std::string>& cache_folder);
// Fills `vocab.deletion_index` with the cache folder of the environment.
void fill_deletion_index(Vocab& vocab);

}  // namespace torv::drel::engine
