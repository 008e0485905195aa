#pragma once
// The benchmark's report record, its file text in field order, and the JSON values of
// its metrics that the printed summary uses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "drel/bench/evaluation.h"
#include "drel/bench/note_passes.h"
#include "drel/engine/distance/edit_ops.h"

namespace torv::drel::bench {

// The named results of the synthetic runs, in name order.
using SyntheticMetrics = std::map<std::string, Metrics>;

// Everything one benchmark run measured; the file prints the members in this order.
struct BenchReport {
  std::string engine;
  std::uint64_t vocabulary_size = 0;
  std::uint64_t learning_pairs = 0;
  engine::OpCounts learned_op_counts;
  engine::CostFactors learned_cost_factors;
  Metrics real_heldout_baseline;
  Metrics real_heldout_personal;
  std::vector<HeldoutItem> real_heldout_items;
  Metrics real_learning_set_personal;
  FalseCorrection false_correction;
  ConfusionNoise confusion_noise;
  SyntheticMetrics synthetic;
  std::vector<std::string> excluded_pairs;
};

// Returns the report as pretty JSON text in field order, or the writer's error.
Result<std::string> bench_report_json(const BenchReport& report);

// Returns `body` with one line feed appended: the report file's exact content.
std::string report_body_with_newline(const std::string& body);

// Returns the metrics as a generic JSON object (keys print sorted).
json::Value metrics_value(const Metrics& metrics);

// Returns an object mapping each synthetic run's name to its metrics_value.
json::Value synthetic_value(const SyntheticMetrics& synthetic);

}  // namespace torv::drel::bench
