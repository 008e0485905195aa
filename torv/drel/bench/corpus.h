#pragma once
// The benchmark's word-level pairs taken from the seed lexicon, their learning and
// held-out split, and the word splitter that every benchmark pass shares.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace torv::drel::bench {

// One word-level pair to be corrected.
struct BenchItem {
  std::string observed;             // as written
  std::string canonical;            // the word it stands for
  std::string source;               // the entry's "source" ("synthetic" for made-up items)
  std::optional<std::string> prev;  // "<s>" at a message's start
  std::optional<std::string> next;  // "</s>" at a message's end
  bool requires_context = false;
};

// What the benchmark takes from the seed lexicon.
struct BenchCorpus {
  std::vector<BenchItem> items;              // in entry order
  std::vector<std::string> protected_terms;  // in seed order
  std::vector<std::string> excluded_pairs;   // one line per entry that is not word-level
  std::vector<std::string> observed_texts;   // lower-cased "observed" of every entry
};

// The two halves of the corpus's items, each in corpus order.
struct BenchSplit {
  std::vector<BenchItem> learning;
  std::vector<BenchItem> heldout;
};

// Yields the words of a text one at a time (see bench_words).
class BenchWordIter {
 public:
  // Starts at the beginning of `text`, which must outlive the iterator.
  explicit BenchWordIter(std::string_view text) : text_(text) {}
  // Returns the next word lower-cased, or none after the last.
  std::optional<std::string> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Returns the lazy form of bench_words over `text`.
inline BenchWordIter bench_word_iter(std::string_view text) { return BenchWordIter(text); }

// Returns the runs of ASCII letters and apostrophes of `text`, lower-cased, in order.
std::vector<std::string> bench_words(std::string_view text);

// Returns the lower-cased string "observed" of every object of `entries`, in order.
std::vector<std::string> entry_observed(const json::Value& entries);

// Returns the corpus held in a parsed seed lexicon; members of another kind count as absent.
BenchCorpus read_bench_corpus(const json::Value& seed);

// Returns the items split by the parity of the FNV-1a hash of their observed text.
BenchSplit split_bench_items(const std::vector<BenchItem>& items);

}  // namespace torv::drel::bench
