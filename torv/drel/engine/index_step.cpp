/*
 * Fills a vocabulary's deletion index, preferring a cached copy: a fingerprint over the indexed
 * words names the cache entry, and the index is built (and then written to the cache) only when no
 * cache folder is given or the read fails.
 */
#include "drel/engine/index_step.h"

#include <utility>

#include "drel/engine/deletion_cache.h"

namespace torv::drel::engine {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kFingerprintStart = 0xcbf29ce484222325ull + 2;

IndexWords index_words(const Vocab& vocab) {
  return {&vocab.freqs, [&vocab](std::uint32_t id) { return std::string_view(vocab.words[id]); }};
}

}  // namespace

std::uint64_t vocab_fingerprint(const Vocab& vocab) {
  std::uint64_t h = kFingerprintStart;
  for (std::size_t id = 0; id < vocab.words.size(); ++id) {
    if (vocab.freqs[id] == 0) continue;
    // Both the id and the word's hash enter the fold, so changing a word's bytes, its id or which
    // words have non-zero frequency changes the fingerprint, while words of frequency 0 leave it
    // unchanged.
    h = (h ^ static_cast<std::uint64_t>(id) ^ fnv1a64(vocab.words[id])) * kFnvPrime;
  }
  return h;
}

DeletionIndex build_deletion_index(const Vocab& vocab) {
  return build_deletion_index(index_words(vocab));
}

void fill_deletion_index(Vocab& vocab, const std::optional<std::string>& cache_folder) {
  const std::uint64_t fingerprint = vocab_fingerprint(vocab);
  if (cache_folder) {
    if (auto index = read_deletion_cache(*cache_folder, fingerprint, vocab.freqs)) {
      vocab.deletion_index = std::move(index).value();
      return;
    }
  }
  vocab.deletion_index = build_deletion_index(vocab);
  if (cache_folder) write_deletion_cache(*cache_folder, fingerprint, vocab.deletion_index);
}

void fill_deletion_index(Vocab& vocab) { fill_deletion_index(vocab, deletion_cache_folder()); }

}  // namespace torv::drel::engine
