#pragma once
// The English language data: known words with frequencies, their length and skeleton
// groups, word-pair counts and the optional context model of word pairs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/tables/pair_counts.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab_tables.h"

namespace torv::drel::engine {

class LanguageImage;

// Counts the word pairs of the context model, keyed by context ids.
using ContextPairs = tables::PairCounts<std::uint32_t>;
// Counts the word pairs of bigrams.tsv, keyed by vocabulary ids.
using BigramCounts = tables::PairCounts<std::uint64_t>;

// Holds the counts of context words and pairs with sentence boundaries, compared exactly
// as stored.
struct ContextModel {
  CountColumn counts = {0, 0};
  ContextIds ids = {{"<s>", 0}, {"</s>", 1}};
  ContextPairs pairs;
  double total = 0.0;
};

// Holds the loaded language data; read only once the engine is assembled.
struct Vocab {
  WordList words;
  CountColumn freqs;
  // Ids by byte length; never empty, so "number of lists - 1" is always a valid length.
  LengthLists by_len;
  DeletionIndex deletion_index;
  std::optional<ContextModel> context;
  WordIdMap word_ids;
  SkeletonGroups skeletons;
  BigramCounts bigrams;
  // The image whose memory the frozen parts read, when there is one.
  std::shared_ptr<const LanguageImage> image;
  // The fingerprint fold over the frozen words, while no frozen frequency has changed.
  std::optional<std::uint64_t> frozen_fingerprint;
};

// Loads the four language-data files of `folder`; fails only when vocab.tsv is unreadable.
// With a `cache_folder` the parsed tables come from (or go to) a language image there;
// without one they are read in place from memory.
Result<Vocab> load_vocab(const std::string& folder, const std::optional<std::string>& cache_folder);
// Loads the language data with the cache folder of the environment.
Result<Vocab> load_vocab(const std::string& folder);
// Adds `word` lower-cased with frequency `count`, or raises a present word's frequency.
void add_word(Vocab& vocab, std::string_view word, std::uint64_t count);
// Returns the id of `word` in any letter case, or none.
std::optional<std::uint32_t> word_id(const Vocab& vocab, std::string_view word);
// Returns the bigrams.tsv count of the pair (first, second); 0 when either word or the pair is
// unknown.
std::uint64_t bigram_count(const Vocab& vocab, std::string_view first, std::string_view second);
// Returns the consonant skeleton of `word`.
std::string skeleton_key(std::string_view word);
// Returns the smoothed log ratio of P(word after prev) to P(word); both used exactly as given.
double context_log_ratio(const ContextModel& model, std::string_view prev, std::string_view word);
// Returns the context id of `word` (compared exactly), or none when unknown.
std::optional<std::uint32_t> context_id(const ContextModel& model, std::string_view word);
// Does context_log_ratio for words whose context ids (from context_id) are known.
double context_log_ratio(const ContextModel& model, std::optional<std::uint32_t> prev_cid,
                         std::optional<std::uint32_t> word_cid);

}  // namespace torv::drel::engine
