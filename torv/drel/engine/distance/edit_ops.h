#pragma once
// The shared vocabulary of the correction engine: typed edit operations, trust levels
// of learnt corrections, and the per-operation cost factors made from operation counts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace torv::drel::engine {

// Names a typed edit from the canonical word to the written one; the order is fixed and
// is the order of every map keyed by it.
enum class EditOp : std::uint8_t {
  Deletion,
  VowelDeletion,
  DoubleReduction,
  Insertion,
  RepeatInsertion,
  Substitution,
  KeyboardSub,
  PhoneticSub,
  VowelSub,
  Transposition,
};

// Holds the number of edit operations.
inline constexpr std::size_t kEditOpCount = 10;

// Lists every edit operation in its order.
inline constexpr std::array<EditOp, kEditOpCount> kAllEditOps = {
    EditOp::Deletion,        EditOp::VowelDeletion, EditOp::DoubleReduction, EditOp::Insertion,
    EditOp::RepeatInsertion, EditOp::Substitution,  EditOp::KeyboardSub,     EditOp::PhoneticSub,
    EditOp::VowelSub,        EditOp::Transposition,
};

// Grades how well a learnt correction is established; the first three levels are trusted.
enum class Trust : std::uint8_t {
  ExplicitCorrection,
  UserConfirmed,
  RepeatedObservation,
  ContextualInference,
  ModelPrediction,
};

// Holds the number of trust levels.
inline constexpr std::size_t kTrustCount = 5;

// Lists every trust level in its order.
inline constexpr std::array<Trust, kTrustCount> kAllTrusts = {
    Trust::ExplicitCorrection,  Trust::UserConfirmed,   Trust::RepeatedObservation,
    Trust::ContextualInference, Trust::ModelPrediction,
};

// Maps each operation to how often it occurred; an operation that never occurred has no entry.
using OpCounts = std::map<EditOp, std::uint32_t>;

// Maps each operation to the multiplier of its base cost; a missing entry counts 1.0.
using CostFactors = std::map<EditOp, double>;

// Returns the operation's name, e.g. "vowel_deletion".
std::string_view edit_op_name(EditOp op);
// Returns the operation with exactly this name (case matters), if any.
std::optional<EditOp> edit_op_from_name(std::string_view name);
// Returns the ten operation names in operation order.
const std::vector<std::string_view>& edit_op_names();

// Returns the level's name, e.g. "user_confirmed".
std::string_view trust_name(Trust trust);
// Returns the level with exactly this name (case matters), if any.
std::optional<Trust> trust_from_name(std::string_view name);
// Returns the five level names in level order.
const std::vector<std::string_view>& trust_names();
// Returns true for the levels that may become personal aliases and count toward op counts.
constexpr bool is_trusted(Trust trust) { return static_cast<std::uint8_t>(trust) < 3; }

// Returns factors of 1.0 for all ten operations.
CostFactors default_cost_factors();
// Returns the factors for all ten operations: frequent operations get cheaper (down to
// 0.5), rare ones dearer (up to 1.5).
CostFactors cost_factors_from_counts(const OpCounts& counts);

}  // namespace torv::drel::engine
