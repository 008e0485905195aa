/*
 * Builds synthetic misspellings and scores both engines on them. noise_targets picks long,
 * frequent note words that are not benchmark words. noisy_items then applies one weighted edit per
 * target, drawing from a single NoiseRng whose seed fixes every result. make_noise and
 * synthetic_runs score the noisy forms on the baseline and personal engines, once with learned
 * weights and once with uniform weights.
 */
#include "drel/bench/noise.h"

#include <algorithm>

#include "common/text.h"
#include "drel/engine/distance/distance.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::bench {

namespace {

using engine::EditOp;

constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;
constexpr std::uint64_t kIncrement = 0x14057b7ef767814fULL;
// noise_targets uses these floors: words shorter than this length, or rarer than this frequency in
// the personal vocabulary, are not damaged.
constexpr std::size_t kMinTargetLength = 5;
constexpr std::uint64_t kMinTargetFreq = 5;

bool is_vowel(unsigned char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Returns the positions 1..n-1 whose letter may be deleted: single (not beside an equal
// letter) and a vowel or not as asked.
std::vector<std::size_t> deletable(std::string_view w, bool vowel) {
  std::vector<std::size_t> out;
  // Position 0 is never returned, so the first letter survives. For "letter", vowels give 1 and 4;
  // consonants give only 5, since both t's sit beside an equal letter.
  for (std::size_t i = 1; i < w.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    if (is_vowel(c) != vowel || w[i] == w[i - 1]) continue;
    if (i + 1 < w.size() && w[i] == w[i + 1]) continue;
    out.push_back(i);
  }
  return out;
}

// Returns the positions i in [from, to) for which `keep(i)` holds.
template <class Keep>
std::vector<std::size_t> positions(std::size_t from, std::size_t to, Keep keep) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < to; ++i) {
    if (keep(i)) out.push_back(i);
  }
  return out;
}

// Returns one drawn member of `list`, or none (without a draw) when it is empty.
std::optional<std::size_t> draw_from(const std::vector<std::size_t>& list, NoiseRng& rng) {
  if (list.empty()) return std::nullopt;
  return list[rng.index(list.size())];
}

// Returns `w` with one letter replaced by an admissible letter for the substitution `op`.
std::optional<std::string> substitute(std::string_view w, EditOp op, NoiseRng& rng) {
  // The position is drawn before the letter and lies in 1..n-1, so the first letter is kept.
  std::size_t p = 1 + rng.index(std::max<std::size_t>(w.size() - 1, 1));
  std::vector<std::size_t> letters = positions(0, 26, [&](std::size_t i) {
    return noise_letter(w, p, op, static_cast<unsigned char>('a' + i));
  });
  auto letter = draw_from(letters, rng);
  if (!letter) return std::nullopt;
  std::string out(w);
  out[p] = static_cast<char>('a' + *letter);
  return out;
}

// Returns `w` with a drawn letter inserted inside it, unless it equals a neighbour.
std::optional<std::string> insert_letter(std::string_view w, NoiseRng& rng) {
  // p lies in 0..n-2, and the letter goes in after p, so it always lands strictly between two
  // letters.
  std::size_t p = rng.index(std::max<std::size_t>(w.size() - 1, 1));
  char c = rng.letter();
  // A letter equal to either neighbour would only double a letter, which RepeatInsertion covers;
  // such a draw yields none.
  if (c == w[p] || (p + 1 < w.size() && c == w[p + 1])) return std::nullopt;
  std::string out(w);
  out.insert(p + 1, 1, c);
  return out;
}

// Returns `w` without the byte at `i`.
std::string without(std::string_view w, std::size_t i) {
  std::string out(w);
  out.erase(i, 1);
  return out;
}

}  // namespace

std::uint32_t NoiseRng::draw() {
  // The state steps before each draw, and the draw is its top 31 bits.
  state_ = state_ * kMultiplier + kIncrement;
  return static_cast<std::uint32_t>(state_ >> 33);
}

NoiseWeights person_like_weights(const engine::OpCounts& counts) {
  NoiseWeights weights;
  for (std::size_t i = 0; i < engine::kEditOpCount; ++i) {
    EditOp op = engine::kAllEditOps[i];
    auto it = counts.find(op);
    // The extra 0.5 keeps operations absent from the profile drawable: a count of 3 weighs 3.5 and
    // a missing one 0.5.
    weights[i] = {op, (it == counts.end() ? 0.0 : static_cast<double>(it->second)) + 0.5};
  }
  return weights;
}

NoiseWeights uniform_weights() {
  NoiseWeights weights;
  for (std::size_t i = 0; i < engine::kEditOpCount; ++i) weights[i] = {engine::kAllEditOps[i], 1.0};
  return weights;
}

EditOp pick_operation(const NoiseWeights& weights, double u) {
  double total = 0.0;
  for (const auto& entry : weights) total += entry.second;
  // Walks the cumulative weights. With weights 2, 1, 1 and u 0.6, r starts at 2.4, passes the
  // first op (2 is not above 2.4) leaving 0.4, and picks the second.
  double r = u * total;
  for (const auto& [op, weight] : weights) {
    if (weight > r) return op;
    r -= weight;
  }
  // Reached only when no weight exceeds the remainder, as with all-zero weights, where r is 0.
  return weights.front().first;
}

bool is_phonetic_pair(unsigned char a, unsigned char b) {
  static constexpr const char* kPairs[] = {"ck", "cs", "kq", "sz", "iy", "fv", "gj", "dt", "bp"};
  for (const char* pair : kPairs) {
    unsigned char x = static_cast<unsigned char>(pair[0]), y = static_cast<unsigned char>(pair[1]);
    if ((a == x && b == y) || (a == y && b == x)) return true;
  }
  return false;
}

bool noise_letter(std::string_view word, std::size_t position, EditOp op, unsigned char letter) {
  unsigned char o = static_cast<unsigned char>(word[position]);
  if (letter == o) return false;
  bool both_vowels = is_vowel(o) && is_vowel(letter);
  bool adjacent = engine::keyboard_adjacent(o, letter);
  bool phonetic = is_phonetic_pair(o, letter);
  // For a letter that differs from the original, the four substitution kinds are mutually
  // exclusive: both vowels, else phonetic, else keyboard-adjacent, else a plain substitution.
  switch (op) {
    case EditOp::KeyboardSub: return adjacent && !both_vowels && !phonetic;
    case EditOp::PhoneticSub: return phonetic && !both_vowels;
    case EditOp::VowelSub: return both_vowels;
    case EditOp::Substitution: return !adjacent && !phonetic && !both_vowels;
    // Non-substitution ops admit no letter, so substitute returns none for them.
    default: return false;
  }
}

std::optional<std::string> apply_noise(std::string_view w, EditOp op, NoiseRng& rng) {
  std::size_t n = w.size();
  // Single-letter and empty words are never damaged.
  if (n < 2) return std::nullopt;
  switch (op) {
    case EditOp::Deletion:
    case EditOp::VowelDeletion: {
      auto i = draw_from(deletable(w, op == EditOp::VowelDeletion), rng);
      if (!i) return std::nullopt;
      return without(w, *i);
    }
    case EditOp::DoubleReduction: {
      // Drops the second letter of a doubled pair; for "book" that gives "bok".
      auto i = draw_from(positions(1, n, [&](std::size_t k) { return w[k] == w[k - 1]; }), rng);
      if (!i) return std::nullopt;
      return without(w, *i);
    }
    case EditOp::Insertion: return insert_letter(w, rng);
    case EditOp::RepeatInsertion: {
      // Doubles a letter that differs from its predecessor; for "book", positions 1 and 3 qualify.
      auto i = draw_from(positions(1, n, [&](std::size_t k) { return w[k] != w[k - 1]; }), rng);
      if (!i) return std::nullopt;
      std::string out(w);
      out.insert(*i, 1, w[*i]);
      return out;
    }
    case EditOp::Transposition: {
      // Only unequal neighbours at positions 1..n-2 are swapped, so the result always differs and
      // the first letter stays.
      auto i = draw_from(positions(1, n - 1, [&](std::size_t k) { return w[k] != w[k + 1]; }), rng);
      if (!i) return std::nullopt;
      std::string out(w);
      std::swap(out[*i], out[*i + 1]);
      return out;
    }
    // Any other op is treated as a substitution.
    default: return substitute(w, op, rng);
  }
}

std::vector<std::string> noise_targets(std::string_view note, const BenchCorpus& corpus,
                                       const WordSet& entries, const engine::Engine& personal) {
  WordSet canonical;
  for (const BenchItem& item : corpus.items) canonical.insert(text::ascii_lower(item.canonical));
  WordSet kept;
  BenchWordIter iter(note);
  while (auto word = iter.next()) {
    // Rejecting canonical and entry words keeps the noise targets apart from the benchmark's own
    // words.
    if (word->size() < kMinTargetLength || canonical.count(*word) || entries.count(*word)) continue;
    auto id = engine::word_id(personal.vocab, *word);
    if (!id || personal.vocab.freqs[*id] < kMinTargetFreq) continue;
    kept.insert(std::move(*word));
  }
  // Samples evenly: 900 kept words give a step of 3, taking every third word up to 300, while
  // fewer than 600 give step 1 and the first 300 or all.
  std::size_t step = std::max<std::size_t>(kept.size() / kMaxNoiseTargets, 1);
  std::vector<std::string> targets;
  std::size_t i = 0;
  for (const std::string& word : kept) {
    if (targets.size() == kMaxNoiseTargets) break;
    if (i++ % step == 0) targets.push_back(word);
  }
  return targets;
}

std::vector<BenchItem> noisy_items(const engine::Engine& baseline,
                                   const std::vector<std::string>& targets,
                                   const NoiseWeights& weights, std::uint64_t seed) {
  NoiseRng rng(seed);
  std::vector<BenchItem> items;
  for (const std::string& target : targets) {
    // The single rng runs on across targets, so each target's draws depend on those before it.
    for (int attempt = 0; attempt < kNoiseAttempts; ++attempt) {
      auto noisy = apply_noise(target, pick_operation(weights, rng.unit()), rng);
      // A form that is already a baseline vocabulary word, or no form at all, costs one attempt. A
      // target that fails every attempt gets no item.
      if (!noisy || engine::word_id(baseline.vocab, *noisy)) continue;
      items.push_back(
          BenchItem{std::move(*noisy), target, "synthetic", std::nullopt, std::nullopt, false});
      break;
    }
  }
  return items;
}

NoiseOutcome make_noise(const engine::Engine& baseline, const engine::Engine& personal,
                        const std::vector<std::string>& targets, const NoiseWeights& weights,
                        std::uint64_t seed) {
  std::vector<BenchItem> items = noisy_items(baseline, targets, weights, seed);
  NoiseOutcome outcome;
  outcome.baseline = evaluate_engine(baseline, items).metrics;
  outcome.personal = evaluate_engine(personal, items).metrics;
  // Counts the targets that produced no noisy item.
  outcome.skipped = targets.size() - items.size();
  return outcome;
}

std::map<std::string, Metrics> synthetic_runs(const engine::Engine& baseline,
                                              const engine::Engine& personal,
                                              const std::vector<std::string>& targets,
                                              const engine::OpCounts& learned) {
  std::map<std::string, Metrics> runs;
  struct Run {
    const char* name;
    NoiseWeights weights;
    std::uint64_t seed;
  };
  const Run kRuns[] = {
      {"person-like noise", person_like_weights(learned), kPersonLikeSeed},
      {"uniform noise", uniform_weights(), kUniformSeed},
  };
  for (const Run& run : kRuns) {
    NoiseOutcome outcome = make_noise(baseline, personal, targets, run.weights, run.seed);
    std::string name = run.name;
    // The baseline key carries n and the skip count. Each run starts a fresh generator from its
    // own seed, so the runs do not affect each other.
    runs[name + ": baseline (n=" + std::to_string(outcome.baseline.n) + ", skipped " +
         std::to_string(outcome.skipped) + ")"] = outcome.baseline;
    runs[name + ": personal"] = outcome.personal;
  }
  return runs;
}

}  // namespace torv::drel::bench
