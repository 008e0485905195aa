// Measures the weighted edit distance on 7-byte words, the common case of candidate search.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "drel/engine/distance.h"

namespace {

using torv::drel::engine::CostFactors;
using torv::drel::engine::EditOp;
using torv::drel::engine::kUnbounded;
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

BENCHMARK(untraced_bounded)->DenseRange(0, 9)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(untraced_bounded_prepared)->Arg(0)->Arg(9)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(traced_unbounded)->Arg(0)->Arg(8)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(untraced_bounded_mix)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
