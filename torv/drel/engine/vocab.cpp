#include "drel/engine/vocab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>

#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "common/sys/process.h"
#include "common/tables/digest.h"
#include "common/text.h"
#include "drel/engine/deletion_cache.h"
#include "drel/engine/language_image.h"
#include "drel/engine/source_stamp.h"

namespace torv::drel::engine {

namespace {

using WordIds = TextMap<std::uint32_t>;
using SkeletonMap = TextMap<std::vector<std::uint32_t>>;

constexpr double kContextSmoothing = 50.0;
constexpr double kAddHalf = 0.5;
constexpr std::uint32_t kSentenceStartId = 0;
constexpr std::size_t kSpareWords = 1024;

// A whole language-data file, mapped, with the digest of its bytes.
struct TextFile {
  sys::MappedFile file;
  std::uint64_t digest = 0;
  SourceFile source() const { return {file.bytes(), digest}; }
};

// Maps a whole language-data file and checks that it is UTF-8 text, or gives the reading
// error's text. Parsing reads the mapping itself: copying megabytes of text into fresh heap
// pages first would cost a new process more than the parsing does. The digest that names
// the language image comes from the same pass over the bytes.
Result<TextFile> read_text(const std::string& path) {
  auto file = sys::MappedFile::open(path, /*populate=*/true);
  if (!file) return fail(file.error().message);
  const tables::TextScan scan = tables::scan_text(file->bytes(), text::utf8_sequence_length);
  if (!scan.utf8) return fail("stream did not contain valid UTF-8");
  return TextFile{std::move(file).value(), scan.digest};
}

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

constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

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

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// One line of a pair file in a batch, with its ids once looked up.
struct PendingPair {
  PairLine line;
  std::uint64_t first_hash = 0;
  std::uint64_t second_hash = 0;
  const WordIds::Entry* first = nullptr;
  const WordIds::Entry* second = nullptr;
};

// Reads the pair lines of `text` whose two words `ids` holds, in file order. Lines go in
// batches whose memory is fetched stage by stage (table slots, entries, pair slots), so
// that the cache misses of the many lookups overlap instead of following one another.
template <class Count, class OnPair>
void read_pair_lines(std::string_view text, const WordIds& ids,
                     const tables::PairCounts<Count>& pairs, OnPair&& on_pair) {
  constexpr std::size_t kBatch = 32;
  PendingPair batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t k = 0; k < n; ++k) {
      ids.prefetch_entry(batch[k].first_hash);
      ids.prefetch_entry(batch[k].second_hash);
    }
    for (std::size_t k = 0; k < n; ++k) {
      PendingPair& p = batch[k];
      p.first = ids.find(p.line.first, p.first_hash);
      p.second = p.first ? ids.find(p.line.second, p.second_hash) : nullptr;
      if (p.second) pairs.prefetch(p.first->second, p.second->second);
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (batch[k].second) on_pair(batch[k].first->second, batch[k].second->second, batch[k].line);
    }
    n = 0;
  };
  for_each_line(text, [&](std::string_view line) {
    auto pair = cut_pair_line(line);
    if (!pair) return;
    PendingPair& p = batch[n++];
    p.line = *pair;
    p.first_hash = WordIds::hash(pair->first);
    p.second_hash = WordIds::hash(pair->second);
    ids.prefetch_slot(p.first_hash);
    ids.prefetch_slot(p.second_hash);
    if (n == kBatch) flush();
  });
  flush();
}

// A word about to be added, with its skeleton and the hashes of both, so that the map
// memory it needs can be fetched ahead.
struct PendingWord {
  std::string key;
  std::string skeleton;
  std::uint64_t key_hash = 0;
  std::uint64_t skeleton_hash = 0;
  std::uint64_t count = 0;
};

void prepare_word(PendingWord& w, std::string_view word, std::uint64_t count) {
  w.key.assign(word.data(), word.size());
  for (char& c : w.key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  w.skeleton = skeleton_key(w.key);
  w.key_hash = WordIds::hash(w.key);
  w.skeleton_hash = SkeletonMap::hash(w.skeleton);
  w.count = count;
}

void raise_freq(Vocab& vocab, std::uint32_t id, std::uint64_t count) {
  const std::uint64_t freq = vocab.freqs[id];
  if (count <= freq) return;
  // A frozen word that joins the index changes the fingerprint's fold mid-way.
  if (freq == 0 && id < vocab.words.frozen.size()) vocab.frozen_fingerprint.reset();
  vocab.freqs.set(id, count);
}

void add_prepared(Vocab& vocab, PendingWord& w) {
  if (auto frozen = vocab.word_ids.frozen.find(w.key)) {
    raise_freq(vocab, *frozen, w.count);
    return;
  }
  auto id = static_cast<std::uint32_t>(vocab.words.size());
  auto [entry, inserted] = vocab.word_ids.added.try_emplace(std::move(w.key), id, w.key_hash);
  if (!inserted) {
    raise_freq(vocab, entry->second, w.count);
    return;
  }
  const std::string& key = entry->first;
  vocab.by_len.add(key.size(), id, letter_mask(key));
  vocab.skeletons.added.try_emplace(std::move(w.skeleton), {}, w.skeleton_hash)
      .first->second.push_back(id);
  vocab.words.push_back(key);
  vocab.freqs.push_back(w.count);
}

// Adds the words of vocab.tsv in batches whose map memory is fetched ahead, then added in
// file order exactly as add_word would.
void read_vocab_lines(Vocab& vocab, std::string_view text) {
  // Room to spare for the protected terms that engine assembly adds: growing these tables
  // by a few words would copy megabytes into fresh memory.
  std::size_t lines = count_lines(text) + kSpareWords;
  vocab.words.added.reserve(lines);
  vocab.freqs.added.reserve(lines);
  vocab.word_ids.added.reserve(lines);
  vocab.skeletons.added.reserve(lines);
  constexpr std::size_t kBatch = 32;
  PendingWord batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t k = 0; k < n; ++k) {
      vocab.word_ids.added.prefetch_entry(batch[k].key_hash);
      vocab.skeletons.added.prefetch_entry(batch[k].skeleton_hash);
    }
    for (std::size_t k = 0; k < n; ++k) add_prepared(vocab, batch[k]);
    n = 0;
  };
  for_each_line(text, [&](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::string_view rest = line.substr(tab + 1);
    PendingWord& w = batch[n++];
    prepare_word(w, line.substr(0, tab), parse_count(rest.substr(0, rest.find('\t')), kMax64));
    vocab.word_ids.added.prefetch_slot(w.key_hash);
    vocab.skeletons.added.prefetch_slot(w.skeleton_hash);
    if (n == kBatch) flush();
  });
  flush();
}

void read_bigram_lines(Vocab& vocab, std::string_view text) {
  vocab.bigrams.reserve(count_lines(text));
  read_pair_lines(text, vocab.word_ids.added, vocab.bigrams,
                  [&](std::uint32_t a, std::uint32_t b, const PairLine& line) {
                    vocab.bigrams.set(a, b, parse_count(line.count, kMax64));
                  });
}

ContextModel read_context(std::string_view unigrams, std::string_view bigrams) {
  ContextModel model;
  std::size_t unigram_lines = count_lines(unigrams);
  model.counts.added.reserve(unigram_lines + 2);
  model.ids.added.reserve(unigram_lines + 2);
  for_each_line(unigrams, [&](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::uint64_t count = parse_count(line.substr(tab + 1), kMax64);
    model.total += static_cast<double>(count);
    std::string_view word = line.substr(0, tab);
    auto id = static_cast<std::uint32_t>(model.counts.size());
    model.ids.added.insert_or_assign(std::string(word), id);
    model.counts.push_back(count);
  });
  model.pairs.reserve(count_lines(bigrams));
  read_pair_lines(bigrams, model.ids.added, model.pairs,
                  [&](std::uint32_t a, std::uint32_t b, const PairLine& line) {
                    auto count = static_cast<std::uint32_t>(parse_count(line.count, kMax32));
                    model.pairs.set(a, b, count);
                    if (line.first == "<s>") model.counts.added[kSentenceStartId] += count;
                  });
  return model;
}

// Maps a later skeleton byte: vowels (and 'y') vanish, c and q sound as k, z as s.
int skeleton_byte(unsigned char c, bool first) {
  if (c == 'c' || c == 'q') return 'k';
  if (c == 'z') return 's';
  if (!first && (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y')) return -1;
  return c;
}

}  // namespace

Result<Vocab> load_vocab(const std::string& folder,
                         const std::optional<std::string>& cache_folder) {
  const std::string stamp_path = cache_folder ? source_stamp_path(*cache_folder, folder) : "";
  if (cache_folder) {
    if (auto stamp = read_source_stamp(stamp_path)) {
      if (auto key = trusted_key(*stamp, current_identities(folder))) {
        if (auto image = LanguageImage::open(*cache_folder, *key))
          return LanguageImage::thaw(*image);
      }
    }
  }
  const std::int64_t read_at = sys::wall_ns();
  auto words = read_text(sys::join(folder, "vocab.tsv"));
  if (!words) return fail("vocab.tsv: " + words.error());
  auto bigrams = read_text(sys::join(folder, "bigrams.tsv"));
  auto unigrams = read_text(sys::join(folder, "context_unigrams.tsv"));
  auto pairs = read_text(sys::join(folder, "context_bigrams.tsv"));
  LanguageSources sources{words->source(), std::nullopt, std::nullopt, std::nullopt};
  if (bigrams) sources.bigrams = bigrams->source();
  if (unigrams && pairs) {
    sources.context_unigrams = unigrams->source();
    sources.context_bigrams = pairs->source();
  }
  const std::uint64_t key = cache_folder ? LanguageImage::key_of(sources) : 0;
  // The identities are those of the files as opened, so a write during the reading shows.
  auto remember = [&] {
    auto id = [](const Result<TextFile>& f) {
      return f ? std::optional<sys::FileIdentity>(f->file.identity()) : std::nullopt;
    };
    write_source_stamp(stamp_path, {{id(words), id(bigrams), id(unigrams), id(pairs)}, read_at, key});
  };
  if (cache_folder) {
    if (auto image = LanguageImage::open(*cache_folder, key)) {
      remember();
      return LanguageImage::thaw(*image);
    }
  }
  Vocab vocab;
  read_vocab_lines(vocab, sources.vocab.bytes);
  if (sources.bigrams) read_bigram_lines(vocab, sources.bigrams->bytes);
  if (sources.context_unigrams) {
    vocab.context = read_context(sources.context_unigrams->bytes, sources.context_bigrams->bytes);
  }
  if (!cache_folder) return vocab;
  // Read back in place, the tables cost this run no more memory than a later run's: the
  // parsed ones go before the index is built.
  LanguageImage::write(*cache_folder, key, vocab);
  if (auto image = LanguageImage::open(*cache_folder, key)) {
    remember();
    return LanguageImage::thaw(*image);
  }
  return vocab;
}

Result<Vocab> load_vocab(const std::string& folder) {
  return load_vocab(folder, deletion_cache_folder());
}

void add_word(Vocab& vocab, std::string_view word, std::uint64_t count) {
  PendingWord w;
  prepare_word(w, word, count);
  add_prepared(vocab, w);
}

std::optional<std::uint32_t> word_id(const Vocab& vocab, std::string_view word) {
  return vocab.word_ids.find(text::ascii_lower(word));
}

std::uint64_t bigram_count(const Vocab& vocab, std::string_view first, std::string_view second) {
  auto a = word_id(vocab, first);
  if (!a) return 0;
  auto b = word_id(vocab, second);
  if (!b) return 0;
  return vocab.bigrams.find(*a, *b).value_or(0);
}

std::string skeleton_key(std::string_view word) {
  std::string key;
  key.reserve(word.size() + 1);
  int last = -1;
  auto lower = [&](std::size_t i) {
    char c = word[i];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // "ph" and "ck" share no letter, so both foldings can run in the same left-to-right pass.
  bool first = true;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = lower(i);
    if (i + 1 < word.size()) {
      char d = lower(i + 1);
      if ((c == 'p' && d == 'h') || (c == 'c' && d == 'k')) {
        c = c == 'p' ? 'f' : 'k';
        ++i;
      }
    }
    int b = skeleton_byte(static_cast<unsigned char>(c), first);
    bool is_first = first;
    first = false;
    if (b < 0 || (!is_first && b == last)) continue;
    last = b;
    if (b < 0x80) {
      key.push_back(static_cast<char>(b));
    } else {
      key.push_back(static_cast<char>(0xC0 | (b >> 6)));
      key.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return key;
}

double context_log_ratio(const ContextModel& model, std::string_view prev, std::string_view word) {
  return context_log_ratio(model, context_id(model, prev), context_id(model, word));
}

std::optional<std::uint32_t> context_id(const ContextModel& model, std::string_view word) {
  // An id beyond the counts can only come from a damaged image; it counts as unknown.
  auto id = model.ids.find(word);
  if (id && *id >= model.counts.size()) return std::nullopt;
  return id;
}

double context_log_ratio(const ContextModel& model, std::optional<std::uint32_t> prev_cid,
                         std::optional<std::uint32_t> word_cid) {
  double vocab_size = static_cast<double>(model.counts.size());
  double denominator = kAddHalf * vocab_size + model.total;
  double c = word_cid ? static_cast<double>(model.counts[*word_cid]) + kAddHalf : kAddHalf;
  double pw = c / denominator;
  double n = prev_cid ? static_cast<double>(model.counts[*prev_cid]) + kContextSmoothing
                      : kContextSmoothing;
  double b = 0.0;
  if (prev_cid && word_cid)
    b = static_cast<double>(model.pairs.find(*prev_cid, *word_cid).value_or(0));
  return std::log(((kContextSmoothing * pw + b) / n) / pw);
}

}  // namespace torv::drel::engine
