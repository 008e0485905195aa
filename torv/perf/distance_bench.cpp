// Measures the weighted edit distance on 7-byte words, the common case of candidate search.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/observed_word.h"

namespace {

using torv::drel::engine::CostFactors;
using torv::drel::engine::EditOp;
using torv::drel::engine::kUnbounded;
using torv::drel::engine::OpCosts;
using torv::drel::engine::Trace;
using torv::drel::engine::weighted_distance;

// Pairs of a candidate and a typed word, both seven bytes, from near to far.
const std::vector<std::pair<std::string, std::string>>& pairs() {
  static const std::vector<std::pair<std::string, std::string>> p = {
      {"because", "becuase"}, {"receive", "recieve"}, {"against", "agianst"},
      {"between", "betweem"}, {"example", "exampel"}, {"through", "thruogh"},
      {"thought", "thougth"}, {"another", "anotehr"}, {"weather", "wheater"},
      {"problem", "zzzzzzz"},
  };
  return p;
}

// A profile-like factor map, so each call pays for its lookups as in real use.
const CostFactors& factors() {
  static const CostFactors f = torv::drel::engine::cost_factors_from_counts(
      {{EditOp::Transposition, 6}, {EditOp::VowelSub, 3}, {EditOp::Deletion, 2}});
  return f;
}

void untraced_bounded(benchmark::State& state) {
  const auto& p = pairs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto d = weighted_distance(p.first, p.second, &factors(), 2.0, Trace::CostOnly);
    benchmark::DoNotOptimize(d);
  }
  state.SetLabel(p.first + "->" + p.second);
}

// The same with the costs prepared once, as a caller that compares many words can do.
void untraced_bounded_prepared(benchmark::State& state) {
  const auto& p = pairs()[static_cast<std::size_t>(state.range(0))];
  const auto costs = torv::drel::engine::OpCosts::from(&factors());
  for (auto _ : state) {
    auto d = weighted_distance(p.first, p.second, costs, 2.0, Trace::CostOnly);
    benchmark::DoNotOptimize(d);
  }
  state.SetLabel(p.first + "->" + p.second);
}

void traced_unbounded(benchmark::State& state) {
  const auto& p = pairs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto d = weighted_distance(p.first, p.second, &factors(), kUnbounded, Trace::WithEdits);
    benchmark::DoNotOptimize(d);
  }
  state.SetLabel(p.first + "->" + p.second);
}

// All ten pairs in turn, as candidate search meets them.
void untraced_bounded_mix(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& p : pairs()) {
      auto d = weighted_distance(p.first, p.second, &factors(), 2.0, Trace::CostOnly);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs().size()));
}

// Eight candidates of seven bytes against one typed word, as a length scan meets them:
// one table at a time, then eight side by side in the vector lanes.
const std::vector<std::string>& eight_candidates() {
  static const std::vector<std::string> c = {"because", "receive", "against", "between",
                                             "example", "through", "thought", "another"};
  return c;
}

void prepared_eight_one_at_a_time(benchmark::State& state) {
  const torv::drel::engine::ObservedWord observed("becuase", OpCosts::from(&factors()));
  for (auto _ : state) {
    for (const std::string& c : eight_candidates()) {
      benchmark::DoNotOptimize(observed.bounded(c, 2.6));
    }
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

void prepared_eight_in_lanes(benchmark::State& state) {
  const torv::drel::engine::ObservedWord observed("becuase", OpCosts::from(&factors()));
  std::string_view eight[8];
  for (int l = 0; l < 8; ++l) eight[l] = eight_candidates()[static_cast<std::size_t>(l)];
  std::optional<double> costs[8];
  for (auto _ : state) {
    observed.bounded8(eight, 2.6, costs);
    benchmark::DoNotOptimize(costs);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

BENCHMARK(untraced_bounded)->DenseRange(0, 9)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(untraced_bounded_prepared)->Arg(0)->Arg(9)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(traced_unbounded)->Arg(0)->Arg(8)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(untraced_bounded_mix)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(prepared_eight_one_at_a_time)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(prepared_eight_in_lanes)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
