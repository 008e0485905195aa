#include "drel/engine/length_words.h"

#include <algorithm>

#include "drel/engine/vocab.h"

namespace torv::drel::engine {

namespace {

// A copy costs about one pass over its list, which is what a few scans of the list read
// at random: a message of a few words never copies, a long one copies each length once.
constexpr std::uint32_t kCopyAfter = 3;

}  // namespace

const char* LengthWords::words_of(const Vocab& vocab, std::size_t len) {
  // Sized once: the queued proposals of a search point into the copies.
  if (len >= lengths_.size()) lengths_.resize(std::max(len + 1, vocab.by_len.size()));
  Length& entry = lengths_[len];
  if (entry.built) return entry.usable ? entry.bytes.data() : nullptr;
  if (++entry.asked < kCopyAfter) return nullptr;
  entry.built = true;
  const IdList ids = vocab.by_len[len];
  const std::size_t frozen = vocab.by_len.frozen_size(len);
  entry.bytes.reserve(frozen * len);
  for (std::size_t k = 0; k < frozen; ++k) {
    const std::uint32_t id = ids[k];
    if (id >= vocab.words.size() || vocab.words[id].size() != len) {
      entry.bytes = std::string();  // a damaged list is scanned as it is
      return nullptr;
    }
    entry.bytes.append(vocab.words[id]);
  }
  entry.usable = true;
  return entry.bytes.data();
}

}  // namespace torv::drel::engine
