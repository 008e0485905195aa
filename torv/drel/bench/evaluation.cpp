/*
 * Scores one engine on benchmark items. For each item it asks the engine for ranked candidates,
 * passing the neighbours only when the engine can use them. It records where the canonical word
 * ranks, ignoring ASCII case, and whether the top candidate would replace the form on its own.
 * Per-item outcomes keep item order, so heldout_rows can zip two engines' outcomes with the items
 * by index.
 */
#include "drel/bench/evaluation.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "drel/engine/candidates/candidates.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::bench {

namespace {

// Returns the neighbour to pass to the engine: sentence marks always, other words only when known.
std::optional<std::string_view> usable_context(const engine::Engine& engine,
                                               const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  // Sentence marks go through without a vocabulary lookup.
  if (*word == "<s>" || *word == "</s>") return std::string_view(*word);
  // A neighbour the vocabulary lacks becomes no context at all, rather than an unknown word.
  if (engine::word_id(engine.vocab, *word)) return std::string_view(*word);
  return std::nullopt;
}

// Returns the outcome for one item from its ranked candidates.
ItemOutcome outcome_of(const std::vector<engine::Candidate>& candidates, const BenchItem& item) {
  ItemOutcome outcome;
  std::string canonical = text::ascii_lower(item.canonical);
  // The first case-insensitive match wins; rank stays empty when the canonical word is not among
  // the candidates.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (text::ascii_lower(candidates[i].word) == canonical) {
      outcome.rank = i;
      break;
    }
  }
  // With no candidates, top stays empty and top_probability stays 0, so evaluate_engine never
  // counts the item as auto.
  if (!candidates.empty()) {
    outcome.top = candidates.front().word;
    outcome.top_probability = candidates.front().probability;
  }
  return outcome;
}

// Returns the 1-based form of a 0-based rank.
std::optional<std::uint64_t> one_based(const std::optional<std::uint64_t>& rank) {
  if (!rank) return std::nullopt;
  return *rank + 1;
}

}  // namespace

Evaluation evaluate_engine(const engine::Engine& engine, const std::vector<BenchItem>& items) {
  Evaluation result;
  std::uint64_t top1 = 0, top5 = 0, auto_count = 0, auto_correct = 0;
  result.outcomes.reserve(items.size());
  for (const BenchItem& item : items) {
    auto candidates =
        engine::generate_candidates(engine, item.observed, usable_context(engine, item.prev),
                                    usable_context(engine, item.next));
    ItemOutcome outcome = outcome_of(candidates, item);
    // An item counts as auto when the top word differs from the observed form and reaches
    // kAutoThreshold.
    bool is_auto = text::ascii_lower(outcome.top) != item.observed &&
                   outcome.top_probability >= kAutoThreshold;
    if (outcome.rank) {
      if (*outcome.rank == 0) ++top1;
      if (*outcome.rank < 5) ++top5;
      if (is_auto) {
        ++auto_count;
        if (*outcome.rank == 0) ++auto_correct;
      }
    } else if (is_auto) {
      ++auto_count;
    }
    result.outcomes.push_back(std::move(outcome));
  }
  Metrics& m = result.metrics;
  m.n = items.size();
  // Dividing by at least 1 makes an empty item list give zero rates. For example, 10 items with 6
  // at rank 0, 8 below rank 5, and 3 auto of which 2 are correct give top1 0.6, top5 0.8, coverage
  // 0.3 and precision 2/3.
  double d = static_cast<double>(std::max<std::uint64_t>(m.n, 1));
  m.top1 = static_cast<double>(top1) / d;
  m.top5 = static_cast<double>(top5) / d;
  m.auto_coverage = static_cast<double>(auto_count) / d;
  if (auto_count > 0) {
    m.auto_precision = static_cast<double>(auto_correct) / static_cast<double>(auto_count);
  }
  return result;
}

double round_to_thousandths(double x) { return std::round(x * 1000.0) / 1000.0; }

std::vector<HeldoutItem> heldout_rows(const std::vector<BenchItem>& heldout,
                                      const std::vector<ItemOutcome>& baseline,
                                      const std::vector<ItemOutcome>& personal) {
  std::vector<HeldoutItem> rows;
  // Lists of unequal length are cut to the shortest, so extra items or outcomes get no row.
  std::size_t n = std::min({heldout.size(), baseline.size(), personal.size()});
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    HeldoutItem row;
    row.observed = heldout[i].observed;
    row.expected = heldout[i].canonical;
    row.baseline_top = baseline[i].top;
    row.baseline_rank = one_based(baseline[i].rank);
    row.personal_top = personal[i].top;
    row.personal_rank = one_based(personal[i].rank);
    row.personal_confidence = round_to_thousandths(personal[i].top_probability);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace torv::drel::bench
