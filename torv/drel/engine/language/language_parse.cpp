#include "drel/engine/language/language_parse.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/tables/text_map.h"
#include "drel/engine/language/key_table.h"
#include "drel/engine/language/vocab_tables.h"

namespace torv::drel::engine {

namespace {

using tables::text_hash;

constexpr std::uint32_t kNone = KeyTable::kNone;
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
constexpr std::uint32_t kSentenceStartId = 0;

// Calls `fn` with every non-empty line of `text`; a CR before a LF is not part of the line.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    std::size_t end = found
                          ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                          : text.size();
    std::string_view line = text.substr(start, end - start);
    if (found && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) fn(line);
    start = end + 1;
  }
}

// Parses a count: an optional '+' and decimal digits that fit `max`; anything else reads as 0.
std::uint64_t parse_count(std::string_view field, std::uint64_t max) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// A line of a pair file: "word1 word2<TAB>count", cut at the first tab and the first space.
struct PairLine {
  std::string_view first;
  std::string_view second;
  std::string_view count;
};

std::optional<PairLine> cut_pair_line(std::string_view line) {
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  std::string_view pair = line.substr(0, tab);
  std::size_t space = pair.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return PairLine{pair.substr(0, space), pair.substr(space + 1), line.substr(tab + 1)};
}

// One line of a pair file in a batch, with the hashes of its words and their positions.
struct PendingPair {
  PairLine line;
  std::uint64_t first_hash = 0;
  std::uint64_t second_hash = 0;
  std::uint32_t first = kNone;
  std::uint32_t second = kNone;
};

// Calls `on_pair(first position, second position, line)` for the pair lines of `text`
// whose two words `keys` holds, in file order. Lines go in batches whose memory is
// fetched stage by stage (slots, key offsets, then what `prefetch_pair` names), so that
// the cache misses of the many lookups overlap instead of following one another.
template <class PrefetchPair, class OnPair>
void read_pair_lines(std::string_view text, const KeyTable& keys, PrefetchPair&& prefetch_pair,
                     OnPair&& on_pair) {
  constexpr std::size_t kBatch = 32;
  PendingPair batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t k = 0; k < n; ++k) {
      keys.prefetch_key(batch[k].first_hash);
      keys.prefetch_key(batch[k].second_hash);
    }
    for (std::size_t k = 0; k < n; ++k) {
      keys.prefetch_bytes(batch[k].first_hash);
      keys.prefetch_bytes(batch[k].second_hash);
    }
    for (std::size_t k = 0; k < n; ++k) {
      PendingPair& p = batch[k];
      p.first = keys.find(p.line.first, p.first_hash);
      p.second = p.first == kNone ? kNone : keys.find(p.line.second, p.second_hash);
      if (p.second != kNone) prefetch_pair(p.first, p.second);
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (batch[k].second != kNone) on_pair(batch[k].first, batch[k].second, batch[k].line);
    }
    n = 0;
  };
  for_each_line(text, [&](std::string_view line) {
    auto pair = cut_pair_line(line);
    if (!pair) return;
    PendingPair& p = batch[n++];
    p.line = *pair;
    p.first_hash = text_hash(pair->first);
    p.second_hash = text_hash(pair->second);
    keys.prefetch(p.first_hash);
    keys.prefetch(p.second_hash);
    if (n == kBatch) flush();
  });
  flush();
}

// The words of vocab.tsv as they are read: the word table and the skeleton table in the
// image's layout, and the skeleton group of each word.
class WordReader {
 public:
  WordReader(image::Tables& t, std::size_t lines)
      : t_(t),
        words_(t.word_slots, t.word_offsets, t.word_bytes, lines),
        skeletons_(t.skel_slots, t.skel_key_offsets, t.skel_key_bytes, lines) {
    t.freqs.reserve(lines);
    group_of_.reserve(lines);
  }
  void prepare(PendingWord& w, std::string_view word, std::uint64_t count) {
    prepare_word(w, word, count);
    words_.prefetch(w.key_hash);
    skeletons_.prefetch(w.skeleton_hash);
  }
  // Starts fetching the offsets of the keys that add() compares first.
  void prefetch_keys(const PendingWord& w) const {
    words_.prefetch_key(w.key_hash);
    skeletons_.prefetch_key(w.skeleton_hash);
  }
  // Starts fetching the bytes of the keys that add() compares first.
  void prefetch_bytes(const PendingWord& w) const {
    words_.prefetch_bytes(w.key_hash);
    skeletons_.prefetch_bytes(w.skeleton_hash);
  }
  // Adds the word, or raises the count of a word already there.
  void add(const PendingWord& w) {
    const std::uint32_t id = words_.find(w.key, w.key_hash);
    if (id != kNone) {
      t_.freqs[id] = std::max(t_.freqs[id], w.count);
      return;
    }
    words_.add(w.key, w.key_hash);
    t_.freqs.push_back(w.count);
    std::uint32_t group = skeletons_.find(w.skeleton, w.skeleton_hash);
    if (group == kNone) group = skeletons_.add(w.skeleton, w.skeleton_hash);
    group_of_.push_back(group);
  }
  // Lays out the slots and the skeleton groups once every word is in.
  void finish() {
    words_.finish();
    skeletons_.finish();
    image::Array<std::uint32_t>& starts = t_.skel_group_offsets;
    starts.assign(skeletons_.size() + 1, 0);
    for (std::uint32_t g : group_of_) ++starts[g + 1];
    for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
    t_.skel_ids.resize(group_of_.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::uint32_t id = 0; id < group_of_.size(); ++id) t_.skel_ids[next[group_of_[id]]++] = id;
  }
  const KeyTable& words() const { return words_; }

 private:
  image::Tables& t_;
  KeyTable words_;
  KeyTable skeletons_;
  image::Array<std::uint32_t> group_of_;
};

void read_words(image::Tables& t, std::string_view text, std::optional<std::string_view> bigrams) {
  WordReader reader(t, count_lines(text));
  constexpr std::size_t kBatch = 32;
  PendingWord batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t k = 0; k < n; ++k) reader.prefetch_keys(batch[k]);
    for (std::size_t k = 0; k < n; ++k) reader.prefetch_bytes(batch[k]);
    for (std::size_t k = 0; k < n; ++k) reader.add(batch[k]);
    n = 0;
  };
  for_each_line(text, [&](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::string_view rest = line.substr(tab + 1);
    reader.prepare(batch[n++], line.substr(0, tab),
                   parse_count(rest.substr(0, rest.find('\t')), kMax64));
    if (n == kBatch) flush();
  });
  flush();
  if (bigrams) {
    t.bigrams.reserve(count_lines(*bigrams));
    read_pair_lines(
        *bigrams, reader.words(),
        [&](std::uint32_t a, std::uint32_t b) { t.bigrams.prefetch(a, b); },
        [&](std::uint32_t a, std::uint32_t b, const PairLine& line) {
          t.bigrams.set(a, b, parse_count(line.count, kMax64));
        });
  }
  reader.finish();
}

// Lays out the length lists (ids of each byte length in id order, with their letter masks)
// and the letter and distinct-letter rows of each list.
void lay_out_lengths(image::Tables& t) {
  const std::size_t words = t.freqs.size();
  auto length = [&](std::size_t id) { return t.word_offsets[id + 1] - t.word_offsets[id]; };
  std::size_t lists = 1;
  for (std::size_t id = 0; id < words; ++id) lists = std::max<std::size_t>(lists, length(id) + 1);
  image::Array<std::uint32_t>& starts = t.len_offsets;
  starts.assign(lists + 1, 0);
  for (std::size_t id = 0; id < words; ++id) ++starts[length(id) + 1];
  for (std::size_t n = 1; n <= lists; ++n) starts[n] += starts[n - 1];
  t.len_ids.resize(words);
  t.len_masks.resize(words);
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::uint32_t id = 0; id < words; ++id) {
    const std::uint32_t at = next[length(id)]++;
    t.len_ids[at] = id;
    t.len_masks[at] =
        letter_mask(std::string_view(t.word_bytes.data() + t.word_offsets[id], length(id)));
  }
  std::size_t row_words = 0;
  for (std::size_t n = 0; n < lists; ++n)
    row_words += 64 * image::blocks_of(starts[n + 1] - starts[n]);
  t.len_rows.assign(row_words, 0);
  t.len_distinct.assign(row_words / 8, 0);
  std::size_t rows = 0;
  for (std::size_t n = 0; n < lists; ++n) {
    const std::size_t size = starts[n + 1] - starts[n], blocks = image::blocks_of(size);
    const std::uint64_t* masks = t.len_masks.data() + starts[n];
    std::uint64_t* letters = t.len_rows.data() + rows;
    std::uint64_t* distinct = t.len_distinct.data() + rows / 8;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << (k % 64);
      std::uint64_t count = 0;
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1, ++count)
        letters[lowest_bit(m) * blocks + k / 64] |= bit;
      for (unsigned b = 0; b < 8; ++b) {
        if ((count >> b) & 1) distinct[b * blocks + k / 64] |= bit;
      }
    }
    rows += 64 * blocks;
  }
}

// One line of context_unigrams.tsv in a batch, with the hash of its word.
struct PendingUnigram {
  std::string_view word;
  std::uint64_t hash = 0;
  std::uint64_t count = 0;
};

// Gives each context word its id in the order of the lines; a word given again keeps its
// first place among the keys but takes its last id. Lines go in batches whose table
// memory is fetched ahead, as the words of vocab.tsv do.
void read_unigrams(image::Tables& t, std::string_view text, KeyTable& ids) {
  auto assign = [&](std::string_view word, std::uint64_t h, std::uint32_t id) {
    const std::uint32_t at = ids.find(word, h);
    if (at != kNone) {
      t.ctx_values[at] = id;
      return;
    }
    ids.add(word, h);
    t.ctx_values.push_back(id);
  };
  assign("<s>", text_hash("<s>"), 0);
  assign("</s>", text_hash("</s>"), 1);
  constexpr std::size_t kBatch = 32;
  PendingUnigram batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t k = 0; k < n; ++k) ids.prefetch_key(batch[k].hash);
    for (std::size_t k = 0; k < n; ++k) ids.prefetch_bytes(batch[k].hash);
    for (std::size_t k = 0; k < n; ++k) {
      assign(batch[k].word, batch[k].hash, static_cast<std::uint32_t>(t.ctx_counts.size()));
      t.ctx_counts.push_back(batch[k].count);
    }
    n = 0;
  };
  for_each_line(text, [&](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    PendingUnigram& u = batch[n++];
    u.word = line.substr(0, tab);
    u.hash = text_hash(u.word);
    u.count = parse_count(line.substr(tab + 1), kMax64);
    t.context_total += static_cast<double>(u.count);
    ids.prefetch(u.hash);
    if (n == kBatch) flush();
  });
  flush();
}

void read_context(image::Tables& t, std::string_view unigrams, std::string_view bigrams) {
  t.has_context = true;
  const std::size_t most = count_lines(unigrams) + 2;
  KeyTable ids(t.ctx_slots, t.ctx_key_offsets, t.ctx_key_bytes, most);
  t.ctx_counts = {0, 0};
  t.ctx_counts.reserve(most);
  t.ctx_values.reserve(most);
  read_unigrams(t, unigrams, ids);
  t.ctx_pairs.reserve(count_lines(bigrams));
  auto prefetch = [&](std::uint32_t a, std::uint32_t b) {
    t.ctx_pairs.prefetch(t.ctx_values[a], t.ctx_values[b]);
  };
  read_pair_lines(bigrams, ids, prefetch,
                  [&](std::uint32_t a, std::uint32_t b, const PairLine& line) {
                    auto count = static_cast<std::uint32_t>(parse_count(line.count, kMax32));
                    t.ctx_pairs.set(t.ctx_values[a], t.ctx_values[b], count);
                    if (line.first == "<s>") t.ctx_counts[kSentenceStartId] += count;
                  });
  ids.finish();
}

// The skeleton byte of each lower-cased byte, first and later in a word: vowels (and 'y')
// vanish after the first byte (kGone), c and q sound as k, z as s.
constexpr std::int16_t kGone = -1;
struct SkeletonBytes {
  std::int16_t first[256];
  std::int16_t later[256];
  constexpr SkeletonBytes() : first(), later() {
    for (int c = 0; c < 256; ++c) {
      int b = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
      if (b == 'c' || b == 'q') b = 'k';
      if (b == 'z') b = 's';
      first[c] = static_cast<std::int16_t>(b);
      const bool vowel = b == 'a' || b == 'e' || b == 'i' || b == 'o' || b == 'u' || b == 'y';
      later[c] = vowel ? kGone : static_cast<std::int16_t>(b);
    }
  }
};
constexpr SkeletonBytes kSkeletonBytes;

}  // namespace

image::Tables parse_language(const LanguageSources& sources) {
  image::Tables t;
  std::optional<std::string_view> bigrams;
  if (sources.bigrams) bigrams = sources.bigrams->bytes;
  read_words(t, sources.vocab.bytes, bigrams);
  lay_out_lengths(t);
  if (sources.context_unigrams && sources.context_bigrams)
    read_context(t, sources.context_unigrams->bytes, sources.context_bigrams->bytes);
  return t;
}

void prepare_word(PendingWord& w, std::string_view word, std::uint64_t count) {
  w.key.assign(word.data(), word.size());
  for (char& c : w.key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  w.skeleton.clear();
  append_skeleton_key(w.key, w.skeleton);
  w.key_hash = text_hash(w.key);
  w.skeleton_hash = text_hash(w.skeleton);
  w.count = count;
}

void append_skeleton_key(std::string_view word, std::string& key) {
  auto lower = [&](std::size_t i) {
    char c = word[i];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const std::size_t start = key.size();
  key.resize(start + 2 * word.size());
  char* out = key.data() + start;
  int last = -1;
  // "ph" and "ck" share no letter, so both foldings can run in the same left-to-right pass.
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    if (i + 1 < word.size()) {
      const char l = lower(i), d = lower(i + 1);
      if ((l == 'p' && d == 'h') || (l == 'c' && d == 'k')) {
        c = l == 'p' ? 'f' : 'k';
        ++i;
      }
    }
    const int b = out == key.data() + start ? kSkeletonBytes.first[c] : kSkeletonBytes.later[c];
    if (b == kGone || (out != key.data() + start && b == last)) continue;
    last = b;
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
    } else {
      *out++ = static_cast<char>(0xC0 | (b >> 6));
      *out++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
}

}  // namespace torv::drel::engine
