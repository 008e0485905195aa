#pragma once
// Scoring one engine on benchmark items: where each canonical word ranks among the
// engine's candidates, and whether the engine would replace the form on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drel/bench/corpus.h"
#include "drel/engine/engine.h"

namespace torv::drel::bench {

// Holds the top probability from which the engine replaces a word on its own.
inline constexpr double kAutoThreshold = 0.85;

// The sums of one scoring run.
struct Metrics {
  std::uint64_t n = 0;
  double top1 = 0.0;
  double top5 = 0.0;
  std::optional<double> auto_precision;  // none when nothing would be replaced
  double auto_coverage = 0.0;
};

// What the engine made of one item.
struct ItemOutcome {
  std::optional<std::uint64_t> rank;  // 0-based place of the canonical word
  std::string top;
  double top_probability = 0.0;
};

// One row of the report's held-out table; ranks are 1-based.
struct HeldoutItem {
  std::string observed;
  std::string expected;
  std::string baseline_top;
  std::optional<std::uint64_t> baseline_rank;
  std::string personal_top;
  std::optional<std::uint64_t> personal_rank;
  double personal_confidence = 0.0;
};

// The metrics of one run with the per-item outcomes, in item order.
struct Evaluation {
  Metrics metrics;
  std::vector<ItemOutcome> outcomes;
};

// Scores `engine` on `items`; reads both and changes neither.
Evaluation evaluate_engine(const engine::Engine& engine, const std::vector<BenchItem>& items);

// Returns `x` rounded to three decimals, halves away from zero.
double round_to_thousandths(double x);

// Returns one row per held-out item from the two engines' outcomes on that set.
std::vector<HeldoutItem> heldout_rows(const std::vector<BenchItem>& heldout,
                                      const std::vector<ItemOutcome>& baseline,
                                      const std::vector<ItemOutcome>& personal);

}  // namespace torv::drel::bench
