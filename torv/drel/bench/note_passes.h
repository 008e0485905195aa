#pragma once
// The two passes over the design note's prose: words the personal engine changes in
// lines free of seed forms (false corrections), and how the full engine treats seed
// forms that are themselves frequent real words (confusion noise).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "drel/bench/corpus.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/engine.h"

namespace torv::drel::bench {

// Holds the most examples each pass keeps.
inline constexpr std::size_t kFalseCorrectionExamples = 25;
inline constexpr std::size_t kConfusionExamples = 15;

// A set of lower-case words, iterated in byte order.
using WordSet = std::set<std::string>;

// One line of the note that the passes analyse.
struct ProseLine {
  std::string text;                // trimmed
  std::vector<std::string> words;  // bench_words of the text
};

// The report's count of words changed in prose that holds no seed form.
struct FalseCorrection {
  std::uint64_t holdout_changed = 0;
  std::uint64_t holdout_words = 0;
  std::uint64_t lines = 0;
  std::uint64_t words = 0;
  std::uint64_t changed = 0;
  double rate = 0.0;
  std::vector<std::string> examples;
};

// The report's count of how confusion words fare in the prose.
struct ConfusionNoise {
  std::vector<std::string> confusion_words;  // sorted by bytes
  std::uint64_t lines = 0;
  std::uint64_t occurrences = 0;
  std::uint64_t flagged = 0;
  std::uint64_t changed = 0;
  std::vector<std::string> examples;
};

// Returns the prose lines of `note`: outside code fences, not a table row, free of arrows,
// quotation marks, backquotes and "http", with at least four words.
std::vector<ProseLine> prose_lines(std::string_view note);

// Returns every word of every observed text of the seed lexicon.
WordSet entry_words(const std::vector<std::string>& observed_texts);

// Returns true when some word of `words` lies in `set`.
bool corpus_filter(const std::vector<std::string>& words, const WordSet& set);

// The words of a line that lie in one set, and whether one of them lies in a second set.
struct CorpusItems {
  std::vector<std::string> words;
  bool any_in_second = false;
};

// Returns the words of `words` in `first`, in order with repetitions, and whether any is in
// `second`.
CorpusItems corpus_items(const std::vector<std::string>& words, const WordSet& first,
                         const WordSet& second);

// Returns the false-correction counts of `personal` over the lines free of entry words.
FalseCorrection false_correction_pass(const engine::Engine& personal,
                                      const std::vector<ProseLine>& lines, const WordSet& entries);

// Returns the lower-cased observed forms that `full` knows with at least its rare frequency.
WordSet confusion_words(const engine::Engine& full, const std::vector<BenchItem>& items);

// Returns how `full` treats the confusion words in the lines that hold one.
ConfusionNoise confusion_pass(const engine::Engine& full, const std::vector<ProseLine>& lines,
                              const WordSet& entries, const WordSet& confusion);

}  // namespace torv::drel::bench
