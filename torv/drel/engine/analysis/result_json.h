#pragma once
// The JSON form of engine results: analyses, tokens, candidates, edit operations, op
// counts, cost factors and trust levels. Objects sort their keys by bytes; doubles that
// are not finite become null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/candidates/candidates.h"
#include "drel/engine/distance/edit_ops.h"

namespace torv::drel::engine {

// Returns `x` as a JSON double, or null when it is not finite.
json::Value double_value(double x);
// Returns `x` rounded to three decimals (halves away from zero) as a JSON double, or null
// when the rounded value is not finite.
json::Value rounded_value(double x);

// Returns the full candidate object (with its operations, numbers unrounded).
json::Value candidate_value(const Candidate& candidate);
// Returns the brief candidate object of a ranking: no operations, numbers rounded.
json::Value brief_candidate_value(const Candidate& candidate);
// Returns the token object with its full candidate objects.
json::Value token_value(const TokenResult& token);

// Returns the "tokens" member of an analysis object.
json::Value serialize_tokens(const std::vector<TokenResult>& tokens);
// Returns the "ambiguities" member of an analysis object.
json::Value serialize_ambiguities(const std::vector<std::string>& ambiguities);
// Returns the "profile_updated" member of an analysis object.
json::Value serialize_profile_updated(bool profile_updated);
// Returns the analysis object.
json::Value analysis_value(const Analysis& analysis);
// Writes the analysis object as analysis_value gives it, with an "elapsed_ms" member when
// one is given, without building the value.
void write_analysis(json::PrettyStream& out, const Analysis& analysis,
                    std::optional<std::uint64_t> elapsed_ms);

// Returns the operations' names in list order, duplicates kept.
json::Value edit_ops_value(const std::vector<EditOp>& ops);
// Returns the source labels in order.
json::Value sources_value(const std::vector<std::string>& sources);
// Returns one member per counted operation, keyed by its name.
json::Value op_counts_value(const OpCounts& counts);
// Returns one member per operation of the map, keyed by its name, each factor a double.
json::Value cost_factors_value(const CostFactors& factors);
// Returns the trust of a command-line correction: "user_confirmed" or "explicit_correction".
json::Value trust_value(bool confirmed);

// Returns the action's name in token objects, e.g. "auto_corrected".
std::string_view action_name(Action action);
// Returns the action's display name, e.g. "AutoCorrected".
std::string_view action_debug_name(Action action);
// Returns the operation's name as an object key, for writers that keep operation order.
std::string write_op_key(EditOp op);

}  // namespace torv::drel::engine
