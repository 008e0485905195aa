/*
 * Turns a BenchReport into pretty JSON text whose keys follow the report's field order, and builds
 * generic JSON objects of metrics for the printed summary. The helpers number and optional_value
 * take the JSON type as a template parameter, so both the ordered and the generic writers share
 * one rule: a non-finite double or an absent optional becomes null. report_value walks the report
 * from top to bottom, and each section helper adds its keys in a fixed order. bench_report_json
 * wraps the whole build and write, turning any exception into an error result.
 */
#include "drel/bench/report.h"

#include <cmath>
#include <exception>
#include <optional>
#include <type_traits>

#include "common/json/writer.h"
#include "drel/engine/analysis/result_json.h"

namespace torv::drel::bench {

namespace {

using json::OrderedValue;

// Returns `x` as a JSON number, or null when it is not finite.
template <class J>
J number(double x) {
  // JSON has no literal for NaN or infinity, so such a value, for example a top1 of 0/0, is
  // written as null.
  return std::isfinite(x) ? J(x) : J(nullptr);
}

// Returns an optional value as JSON, null when absent.
template <class J, class T>
J optional_value(const std::optional<T>& x) {
  if (!x) return J(nullptr);
  // The branch is chosen at compile time. An optional double still passes through number, so a
  // held NaN also becomes null, while an integer rank is written as is: none gives null and 3
  // gives 3.
  if constexpr (std::is_floating_point_v<T>) {
    return number<J>(*x);
  } else {
    return J(*x);
  }
}

// Returns an array of strings.
OrderedValue strings(const std::vector<std::string>& list) {
  OrderedValue array = OrderedValue::array();
  for (const std::string& s : list) array.push_back(s);
  return array;
}

// Returns a Metrics object of the report: n first, auto_coverage last.
OrderedValue write_metrics(const Metrics& m) {
  OrderedValue v = OrderedValue::object();
  v["n"] = m.n;
  v["top1"] = number<OrderedValue>(m.top1);
  v["top5"] = number<OrderedValue>(m.top5);
  v["auto_precision"] = optional_value<OrderedValue>(m.auto_precision);
  v["auto_coverage"] = number<OrderedValue>(m.auto_coverage);
  return v;
}

// Returns an object keyed by operation name, in operation order, for the ops present.
template <class Map>
OrderedValue op_map(const Map& map) {
  OrderedValue v = OrderedValue::object();
  // Walking kAllEditOps rather than the map makes the keys follow the operation list, whatever
  // order the map keeps. Operations missing from the map are skipped, so an empty map gives {}.
  for (engine::EditOp op : engine::kAllEditOps) {
    auto it = map.find(op);
    if (it == map.end()) continue;
    // Floating mapped values go through number so that a non-finite factor prints as null;
    // integral values such as counts are assigned directly.
    if constexpr (std::is_floating_point_v<typename Map::mapped_type>) {
      v[engine::write_op_key(op)] = number<OrderedValue>(it->second);
    } else {
      v[engine::write_op_key(op)] = it->second;
    }
  }
  return v;
}

// Returns one held-out row in field order.
OrderedValue heldout_value(const HeldoutItem& row) {
  OrderedValue v = OrderedValue::object();
  v["observed"] = row.observed;
  v["expected"] = row.expected;
  v["baseline_top"] = row.baseline_top;
  v["baseline_rank"] = optional_value<OrderedValue>(row.baseline_rank);
  v["personal_top"] = row.personal_top;
  v["personal_rank"] = optional_value<OrderedValue>(row.personal_rank);
  v["personal_confidence"] = number<OrderedValue>(row.personal_confidence);
  return v;
}

// Returns the false-correction counts in field order.
OrderedValue false_correction_value(const FalseCorrection& f) {
  OrderedValue v = OrderedValue::object();
  v["holdout_changed"] = f.holdout_changed;
  v["holdout_words"] = f.holdout_words;
  v["lines"] = f.lines;
  v["words"] = f.words;
  v["changed"] = f.changed;
  v["rate"] = number<OrderedValue>(f.rate);
  v["examples"] = strings(f.examples);
  return v;
}

// Returns the confusion counts in field order.
OrderedValue confusion_value(const ConfusionNoise& c) {
  OrderedValue v = OrderedValue::object();
  v["confusion_words"] = strings(c.confusion_words);
  v["lines"] = c.lines;
  v["occurrences"] = c.occurrences;
  v["flagged"] = c.flagged;
  v["changed"] = c.changed;
  v["examples"] = strings(c.examples);
  return v;
}

// Returns the whole report in field order, never sorted.
OrderedValue report_value(const BenchReport& r) {
  OrderedValue v = OrderedValue::object();
  v["engine"] = r.engine;
  v["vocabulary_size"] = r.vocabulary_size;
  v["learning_pairs"] = r.learning_pairs;
  v["learned_op_counts"] = op_map(r.learned_op_counts);
  v["learned_cost_factors"] = op_map(r.learned_cost_factors);
  v["real_heldout_baseline"] = write_metrics(r.real_heldout_baseline);
  v["real_heldout_personal"] = write_metrics(r.real_heldout_personal);
  // Rows keep the order of real_heldout_items and are moved into the object, not copied.
  OrderedValue rows = OrderedValue::array();
  for (const HeldoutItem& row : r.real_heldout_items) rows.push_back(heldout_value(row));
  v["real_heldout_items"] = std::move(rows);
  v["real_learning_set_personal"] = write_metrics(r.real_learning_set_personal);
  v["false_correction"] = false_correction_value(r.false_correction);
  v["confusion_noise"] = confusion_value(r.confusion_noise);
  OrderedValue synthetic = OrderedValue::object();
  // SyntheticMetrics is a std::map, so run names come out sorted by name, not in the order the
  // runs were made.
  for (const auto& [name, metrics] : r.synthetic) synthetic[name] = write_metrics(metrics);
  v["synthetic"] = std::move(synthetic);
  v["excluded_pairs"] = strings(r.excluded_pairs);
  return v;
}

}  // namespace

Result<std::string> bench_report_json(const BenchReport& report) {
  // Building the value or writing it may throw. The exception's message becomes the failed Result,
  // so no exception leaves this function.
  try {
    return json::write_pretty(report_value(report));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

std::string report_body_with_newline(const std::string& body) { return body + "\n"; }

// Writes the same five keys as write_metrics, so a change to Metrics must be made in both.
json::Value metrics_value(const Metrics& m) {
  json::Value v = json::Value::object();
  v["n"] = m.n;
  v["top1"] = number<json::Value>(m.top1);
  v["top5"] = number<json::Value>(m.top5);
  v["auto_precision"] = optional_value<json::Value>(m.auto_precision);
  v["auto_coverage"] = number<json::Value>(m.auto_coverage);
  return v;
}

json::Value synthetic_value(const SyntheticMetrics& synthetic) {
  json::Value v = json::Value::object();
  for (const auto& [name, metrics] : synthetic) v[name] = metrics_value(metrics);
  return v;
}

}  // namespace torv::drel::bench
