#include "drel/engine/candidates/length_words.h"

#include <algorithm>

#include "drel/engine/language/vocab.h"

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
  entry.rows = count_rows_of(entry.bytes, len);
  entry.blocks = (frozen + 63) / 64;
  entry.usable = true;
  return entry.bytes.data();
}

std::vector<std::uint64_t> count_rows_of(std::string_view bytes, std::size_t len) {
  if (len == 0) return {};
  const std::size_t words = bytes.size() / len, blocks = (words + 63) / 64;
  std::vector<std::uint64_t> rows(LengthWords::kCountRows * blocks, 0);
  for (std::size_t k = 0; k < words; ++k) {
    std::uint8_t counts[26] = {};
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    std::uint64_t* block = rows.data() + k / 64;
    for (std::size_t i = 0; i < len; ++i) {
      const auto b = static_cast<unsigned char>(bytes[k * len + i]);
      if (b < 'a' || b > 'z' || counts[b - 'a'] == LengthWords::kCountLevels) continue;
      const std::size_t level = ++counts[b - 'a'];
      block[LengthWords::count_row(b - 'a', level) * blocks] |= bit;
    }
  }
  return rows;
}

const std::uint64_t* LengthWords::count_rows(std::size_t len, std::size_t* blocks) const {
  if (len >= lengths_.size() || !lengths_[len].usable || lengths_[len].rows.empty()) {
    return nullptr;
  }
  *blocks = lengths_[len].blocks;
  return lengths_[len].rows.data();
}

}  // namespace torv::drel::engine
