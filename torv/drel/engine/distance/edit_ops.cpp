/*
 * Translates edit operations and trust levels to and from their names, and turns observed
 * operation counts into cost factors. Each name list follows its enumeration's order, so an
 * enumerator's value indexes its name and a found name's index converts back. The lists are built
 * once, as function-local statics.
 */
#include "drel/engine/distance/edit_ops.h"

#include <algorithm>
#include <cmath>

namespace torv::drel::engine {

namespace {

// Looks `name` up in `names`, whose order is the enumeration's.
std::optional<std::size_t> index_of(const std::vector<std::string_view>& names,
                                    std::string_view name) {
  // The scan is linear and the first equal entry wins; an unlisted name gives no index.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string_view>& edit_op_names() {
  static const std::vector<std::string_view> names{
      "deletion",     "vowel_deletion", "double_reduction", "insertion", "repeat_insertion",
      "substitution", "keyboard_sub",   "phonetic_sub",     "vowel_sub", "transposition",
  };
  return names;
}

// This indexes by the enumerator's value, so `op` must be one of the ten listed operations.
std::string_view edit_op_name(EditOp op) { return edit_op_names()[static_cast<std::size_t>(op)]; }

std::optional<EditOp> edit_op_from_name(std::string_view name) {
  auto i = index_of(edit_op_names(), name);
  if (!i) return std::nullopt;
  return static_cast<EditOp>(*i);
}

const std::vector<std::string_view>& trust_names() {
  static const std::vector<std::string_view> names{
      "explicit_correction",  "user_confirmed",   "repeated_observation",
      "contextual_inference", "model_prediction",
  };
  return names;
}

std::string_view trust_name(Trust trust) { return trust_names()[static_cast<std::size_t>(trust)]; }

std::optional<Trust> trust_from_name(std::string_view name) {
  auto i = index_of(trust_names(), name);
  if (!i) return std::nullopt;
  return static_cast<Trust>(*i);
}

CostFactors default_cost_factors() {
  CostFactors factors;
  for (EditOp op : kAllEditOps) factors.emplace(op, 1.0);
  return factors;
}

CostFactors cost_factors_from_counts(const OpCounts& counts) {
  // The prior of 2 per operation (20 in all) keeps a few observations from swinging
  // the factors, and with no counts makes every factor exactly 1.0.
  double total = 20.0;
  for (const auto& [op, count] : counts) total += static_cast<double>(count);
  CostFactors factors;
  for (EditOp op : kAllEditOps) {
    auto found = counts.find(op);
    double d = (found == counts.end() ? 0.0 : static_cast<double>(found->second)) + 2.0;
    // This equals sqrt(total / (10 * d)), so an operation at exactly a tenth of the total gets
    // 1.0. For example, one count of 18 makes the total 38: that operation has d = 20, and sqrt(1
    // / 5.26) ≈ 0.44 is clamped to 0.5, while the others have d = 2 and get about 1.38.
    double factor = std::sqrt(1.0 / ((d / total) * 10.0));
    factors.emplace(op, std::clamp(factor, 0.5, 1.5));
  }
  return factors;
}

}  // namespace torv::drel::engine
