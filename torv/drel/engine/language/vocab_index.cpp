/*
 * Computes the vocabulary fingerprint that names a deletion-index cache file, then fills the
 * vocabulary's deletion index, either from a matching cache or by building it. The fingerprint is
 * a multiply-xor fold over every id of non-zero frequency together with the hash of its word, so
 * words of zero frequency leave it unchanged. An image supplies the fold over its frozen words, so
 * only the words added since are folded here.
 */
#include "drel/engine/language/vocab_index.h"

#include <utility>

#include "drel/engine/index/deletion_cache.h"

namespace torv::drel::engine {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kFingerprintStart = 0xcbf29ce484222325ull + 2;

IndexWords index_words(const Vocab& vocab) {
  return {vocab.words.size(), [&vocab](std::uint32_t id) { return vocab.freqs[id]; },
          [&vocab](std::uint32_t id) { return vocab.words[id]; }};
}

// Each step mixes both the id and the word's hash, so the same word at another id gives another
// fingerprint. Ids are folded in increasing order, which lets a fold resume at the first added id.
std::uint64_t fold(std::uint64_t h, const Vocab& vocab, std::size_t from) {
  for (std::size_t id = from; id < vocab.words.size(); ++id) {
    if (vocab.freqs[id] == 0) continue;
    h = (h ^ static_cast<std::uint64_t>(id) ^ fnv1a64(vocab.words[id])) * kFnvPrime;
  }
  return h;
}

}  // namespace

// An image stores the fold over its words, so only the words added since are folded here.
std::uint64_t vocab_fingerprint(const Vocab& vocab) {
  if (vocab.frozen_fingerprint)
    return fold(*vocab.frozen_fingerprint, vocab, vocab.words.frozen.size());
  return fold(kFingerprintStart, vocab, 0);
}

DeletionIndex build_deletion_index(const Vocab& vocab) {
  return build_deletion_index(index_words(vocab));
}

void fill_deletion_index(Vocab& vocab, const std::optional<std::string>& cache_folder) {
  const std::uint64_t fingerprint = vocab_fingerprint(vocab);
  if (!cache_folder) {
    vocab.deletion_index = build_deletion_index(vocab);
    return;
  }
  auto freqs = [&vocab] { return vocab.freqs.to_vector(); };
  if (auto index = read_deletion_cache(*cache_folder, fingerprint, freqs)) {
    vocab.deletion_index = std::move(index).value();
    return;
  }
  vocab.deletion_index = build_deletion_cache(*cache_folder, fingerprint, index_words(vocab));
}

void fill_deletion_index(Vocab& vocab) { fill_deletion_index(vocab, deletion_cache_folder()); }

}  // namespace torv::drel::engine
