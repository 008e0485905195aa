#pragma once
// Synthetic misspellings of ordinary words from the design note: one typed edit per
// target drawn from a fixed pseudo-random sequence, scored on both engines.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drel/bench/corpus.h"
#include "drel/bench/evaluation.h"
#include "drel/bench/note_passes.h"
#include "drel/engine/distance/edit_ops.h"
#include "drel/engine/engine.h"

namespace torv::drel::bench {

// Holds the most targets a run damages.
inline constexpr std::size_t kMaxNoiseTargets = 300;
// Holds the attempts made per target before it is skipped.
inline constexpr int kNoiseAttempts = 5;
// Holds the seeds of the person-like and the uniform run.
inline constexpr std::uint64_t kPersonLikeSeed = 7;
inline constexpr std::uint64_t kUniformSeed = 11;

// The noise generator: Knuth's MMIX linear congruential generator.
class NoiseRng {
 public:
  // Starts the generator at `seed`.
  explicit NoiseRng(std::uint64_t seed) : state_(seed) {}
  // Steps the generator and returns the state's top 31 bits.
  std::uint32_t draw();
  // Returns a draw scaled into [0, 1).
  double unit() { return static_cast<double>(draw()) * (1.0 / 2147483648.0); }
  // Returns a draw among `k` choices (k > 0).
  std::size_t index(std::size_t k) { return draw() % k; }
  // Returns a drawn lower-case letter.
  char letter() { return static_cast<char>('a' + draw() % 26); }
  // Returns the current state.
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

// The weight of each operation, in operation order.
using NoiseWeights = std::array<std::pair<engine::EditOp, double>, engine::kEditOpCount>;

// Returns weights that follow the profile's learned counts (each count plus 0.5).
NoiseWeights person_like_weights(const engine::OpCounts& counts);
// Returns a weight of 1.0 for every operation.
NoiseWeights uniform_weights();

// Returns the operation that a unit draw `u` picks under `weights`.
engine::EditOp pick_operation(const NoiseWeights& weights, double u);

// Returns true for two lower-case letters that sound alike (c/k, c/s, k/q, s/z, i/y,
// f/v, g/j, d/t, b/p, in either order).
bool is_phonetic_pair(unsigned char a, unsigned char b);

// Returns true when `letter` may replace word[position] for the substitution `op`.
bool noise_letter(std::string_view word, std::size_t position, engine::EditOp op,
                  unsigned char letter);

// Returns `word` damaged by `op` with draws from `rng`, or none when `op` cannot apply.
std::optional<std::string> apply_noise(std::string_view word, engine::EditOp op, NoiseRng& rng);

// Returns up to 300 evenly spaced, sorted words of the note that are long, frequent,
// and neither a canonical word nor an entry word.
std::vector<std::string> noise_targets(std::string_view note, const BenchCorpus& corpus,
                                       const WordSet& entries, const engine::Engine& personal);

// The result of one noise run.
struct NoiseOutcome {
  Metrics baseline;
  Metrics personal;
  std::uint64_t skipped = 0;
};

// Returns the noisy items for `targets`: one per target that took a non-word form.
std::vector<BenchItem> noisy_items(const engine::Engine& baseline,
                                   const std::vector<std::string>& targets,
                                   const NoiseWeights& weights, std::uint64_t seed);

// Damages every target and scores both engines on the noisy forms.
NoiseOutcome make_noise(const engine::Engine& baseline, const engine::Engine& personal,
                        const std::vector<std::string>& targets, const NoiseWeights& weights,
                        std::uint64_t seed);

// Returns the four named synthetic results, person-like noise weighted by `learned` counts
// and uniform noise, each scored on the baseline and the personal engine.
std::map<std::string, Metrics> synthetic_runs(const engine::Engine& baseline,
                                              const engine::Engine& personal,
                                              const std::vector<std::string>& targets,
                                              const engine::OpCounts& learned);

}  // namespace torv::drel::bench
