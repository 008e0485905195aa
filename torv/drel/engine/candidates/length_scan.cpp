#include "drel/engine/candidates/length_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/builtins.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {

namespace {

// Proposes `word` at its bounded distance `cost`, unless it has none or none above 0.
std::optional<double> propose_neighbour(CandidateSet& set, const CandidateQuery& query,
                                        std::string_view word, std::uint32_t id,
                                        std::optional<double> cost) {
  if (!cost || !(*cost > 0.0)) return std::nullopt;
  if (query.queued) {
    query.queued->push_back({{word, *cost, kViaEditDistance, 0.0}, id});
  } else {
    add_candidate(set, query, {word, *cost, kViaEditDistance, 0.0});
  }
  return cost;
}

// Gathers words of one length for the distance, sixteen at a time; the rest go eight or
// four at a time, then one by one, all proposed in the order they came.
class NeighbourBatch {
 public:
  NeighbourBatch(CandidateSet& set, const CandidateQuery& query, double bound)
      : set_(set), query_(query), bound_(bound) {}
  ~NeighbourBatch() {
    std::size_t l = 0;
    std::optional<double> costs[8];
    if (count_ - l >= 8) {
      query_.observed->bounded8(words_ + l, bound_, costs);
      for (std::size_t k = 0; k < 8; ++k, ++l) propose(l, costs[k]);
    }
    if (count_ - l >= 4) {
      query_.observed->bounded4(words_ + l, bound_, costs);
      for (std::size_t k = 0; k < 4; ++k, ++l) propose(l, costs[k]);
    }
    for (; l < count_; ++l) try_neighbour(set_, query_, words_[l], ids_[l], bound_);
  }
  // Queues `word`, trying the queued words once there are sixteen.
  void add(std::string_view word, std::uint32_t id) {
    ids_[count_] = id;
    words_[count_++] = word;
    if (count_ < kBatch) return;
    std::optional<double> costs[kBatch];
    query_.observed->bounded16(words_, bound_, costs);
    for (std::size_t l = 0; l < kBatch; ++l) propose(l, costs[l]);
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBatch = 16;
  void propose(std::size_t l, std::optional<double> cost) {
    propose_neighbour(set_, query_, words_[l], ids_[l], cost);
  }
  CandidateSet& set_;
  const CandidateQuery& query_;
  double bound_;
  std::string_view words_[kBatch];
  std::uint32_t ids_[kBatch];
  std::size_t count_ = 0;
};

// Appends to `kept` the positions in a length list of the words that the letter rows
// kept in the blocks from `first` on.
void collect_kept(std::vector<std::uint32_t>& kept, std::size_t frozen, std::size_t first,
                  const std::uint64_t* keeps, std::size_t n_blocks) {
  for (std::size_t j = 0; j < n_blocks; ++j) {
    const std::size_t b = first + j;
    std::uint64_t keep = keeps[j];
    const std::size_t in_block = std::min<std::size_t>(64, frozen - b * 64);
    if (in_block < 64) keep &= (std::uint64_t{1} << in_block) - 1;
    for (; keep != 0; keep &= keep - 1) {
      kept.push_back(static_cast<std::uint32_t>(b * 64 + lowest_bit(keep)));
    }
  }
}

// A kept word, read from the word table ahead of its test.
struct KeptWord {
  const char* data;
  std::size_t size;
  bool present;
};

// Tries the words of the length list `ids` at the positions `kept` (each has passed
// letters_beyond already). Each word costs three dependent fetches (its id, its entry in
// the word table, its bytes), all far apart, so the loop runs as a pipeline: in one step
// it asks for the id of one word, the table entry of the word whose id came kAhead
// steps ago, the bytes of the one before that, and tests the word whose bytes came
// kAhead steps before that.
void visit_kept(CandidateSet& set, const CandidateQuery& query, CandidateScreen& screen,
                const IdList& ids, const std::vector<std::uint32_t>& kept, std::size_t needed,
                double bound, std::vector<KeptWord>& words) {
  constexpr std::size_t kAhead = 6;
  const Vocab& vocab = query.engine->vocab;
  const std::size_t count = kept.size();
  words.resize(count);
  NeighbourBatch batch(set, query, bound);
  for (std::size_t i = 0; i < count + 3 * kAhead; ++i) {
    if (i < count) ids.prefetch(kept[i]);
    if (i >= kAhead && i - kAhead < count) vocab.words.prefetch(ids[kept[i - kAhead]]);
    if (i >= 2 * kAhead && i - 2 * kAhead < count) {
      const auto word = word_at(vocab, ids[kept[i - 2 * kAhead]]);
      words[i - 2 * kAhead] = {word ? word->data() : nullptr, word ? word->size() : 0, bool(word)};
      if (word) prefetch(word->data());
    }
    if (i < 3 * kAhead) continue;
    const KeptWord& k = words[i - 3 * kAhead];
    const std::string_view word(k.data, k.size);
    if (k.present && !screen.shares_fewer(word, needed)) batch.add(word, ids[kept[i - 3 * kAhead]]);
  }
}

// Does visit_kept for a list copied into `copy`, one record of `len` bytes per word;
// without `check`, the kept words are known to share enough bytes.
void visit_copied(CandidateSet& set, const CandidateQuery& query, CandidateScreen& screen,
                  const IdList& ids, const char* copy, std::size_t len,
                  const std::vector<std::uint32_t>& kept, double bound, bool check) {
  constexpr std::size_t kAhead = 8;
  const std::size_t needed = screen.needed_for(len);
  NeighbourBatch batch(set, query, bound);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i + kAhead < kept.size()) prefetch(copy + kept[i + kAhead] * len);
    const std::string_view word(copy + kept[i] * len, len);
    if (!check || !screen.shares_fewer(word, needed)) batch.add(word, ids[kept[i]]);
  }
}

// Appends to `kept` the positions of the first `frozen` words of a list of `blocks` blocks
// that `keep(b, width, out)` keeps, for blocks b to b + width - 1: eight blocks at a time
// where the processor has AVX-512, four with AVX2, then one by one.
template <class Keep>
void keep_blocks(std::size_t blocks, std::size_t frozen, std::vector<std::uint32_t>& kept,
                 Keep&& keep) {
  std::size_t b = 0;
  std::uint64_t out[8];
  auto step = [&](int width) {
    keep(b, width, out);
    collect_kept(kept, frozen, b, out, static_cast<std::size_t>(width));
    b += static_cast<std::size_t>(width);
  };
  if (cpu_has_avx512()) {
    while (b + 8 <= blocks) step(8);
  }
  if (cpu_has_avx2()) {
    while (b + 4 <= blocks) step(4);
  }
  while (b < blocks) step(1);
}

// Appends to `kept` the positions of the first `frozen` words of a list of `len` bytes
// that its letter rows `rows` and `distinct` (of `blocks` words each) keep.
void keep_by_letters(CandidateScreen& screen, std::size_t len, const std::uint64_t* rows,
                     const std::uint64_t* distinct, std::size_t blocks, std::size_t frozen,
                     std::vector<std::uint32_t>& kept) {
  keep_blocks(blocks, frozen, kept, [&](std::size_t b, int width, std::uint64_t* out) {
    if (width == 8) {
      screen.keep_by_rows8(len, rows, distinct, blocks, b, out);
    } else if (width == 4) {
      screen.keep_by_rows4(len, rows, distinct, blocks, b, out);
    } else {
      *out = screen.keep_by_rows(len, rows, distinct, blocks, b);
    }
  });
}

// Appends to `kept` the positions of the first `frozen` words of a list of `len` bytes
// that the count rows `rows` (of `blocks` words each) keep.
void keep_counted(const SharedCountScreen& screen, std::size_t needed, const std::uint64_t* rows,
                  std::size_t blocks, std::size_t frozen, std::vector<std::uint32_t>& kept) {
  keep_blocks(blocks, frozen, kept, [&](std::size_t b, int width, std::uint64_t* out) {
    if (width == 8) {
      screen.keep8(needed, rows, blocks, b, out);
    } else if (width == 4) {
      screen.keep4(needed, rows, blocks, b, out);
    } else {
      *out = screen.keep(needed, rows, blocks, b);
    }
  });
}

}  // namespace

std::optional<std::string_view> word_at(const Vocab& vocab, std::uint32_t id) {
  if (id >= vocab.words.size()) return std::nullopt;
  return vocab.words[id];
}

std::optional<double> try_neighbour(CandidateSet& set, const CandidateQuery& query,
                                    std::string_view word, std::uint32_t id, double bound) {
  return propose_neighbour(set, query, word, id, query.observed->bounded(word, bound));
}

// Tries the words of `len` bytes that pass the screen.
void scan_length(CandidateSet& set, const CandidateQuery& query, CandidateScreen& screen,
                 std::size_t len, double bound) {
  const Vocab& vocab = query.engine->vocab;
  const IdList ids = vocab.by_len[len];
  // The frozen words go 64 at a time through their letter rows; only the few that keep
  // enough of the token's letters are visited.
  std::size_t blocks = 0;
  const std::uint64_t* distinct = nullptr;
  const std::uint64_t* rows = vocab.by_len.rows(len, &blocks, &distinct);
  const std::size_t frozen = rows ? vocab.by_len.frozen_size(len) : 0;
  thread_local std::vector<std::uint32_t> kept;
  thread_local std::vector<KeptWord> words;
  kept.clear();
  const char* copy =
      query.cache && frozen > 0 ? query.cache->lengths.words_of(vocab, len) : nullptr;
  std::size_t count_blocks = 0;
  const std::uint64_t* counts =
      copy && query.counts.usable() ? query.cache->lengths.count_rows(len, &count_blocks) : nullptr;
  if (counts) {
    // The count rows tell at once which words share enough bytes.
    keep_counted(query.counts, screen.needed_for(len), counts, count_blocks, frozen, kept);
    visit_copied(set, query, screen, ids, copy, len, kept, bound, !query.counts.exact());
  } else {
    keep_by_letters(screen, len, rows, distinct, blocks, frozen, kept);
    if (copy) {
      visit_copied(set, query, screen, ids, copy, len, kept, bound, true);
    } else {
      visit_kept(set, query, screen, ids, kept, screen.needed_for(len), bound, words);
    }
  }
  // Bytes that share a bit only weaken the letter test, never break it.
  for (std::size_t k = frozen; k < ids.size(); ++k) {
    const std::uint64_t mask = vocab.by_len.mask(len, k);
    if (screen.letters_beyond(len, mask)) continue;
    const auto word = word_at(vocab, ids[k]);
    if (word && !screen.beyond(*word, mask)) try_neighbour(set, query, *word, ids[k], bound);
  }
}

}  // namespace torv::drel::engine
