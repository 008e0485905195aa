/*
 * Turns engine results into JSON in two ways. The json::Value builders (analysis_value,
 * token_value, candidate_value and their helpers) return trees. write_analysis streams the same
 * analysis object through a PrettyStream without building a tree. In the streaming path, keys are
 * written by hand in byte order, so both paths must be changed together when a member is added.
 * The file also maps actions, edit operations and trust levels to their string names.
 */
#include "drel/engine/analysis/result_json.h"

#include <cmath>
#include <cstdint>

namespace torv::drel::engine {

json::Value double_value(double x) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(x)) return json::Value(nullptr);
  return json::Value(x);
}

// Rounds to three decimals: 0.83749 becomes 0.837. std::round sends halves away from zero, so
// 0.0005 becomes 0.001.
json::Value rounded_value(double x) { return double_value(std::round(x * 1000.0) / 1000.0); }

json::Value candidate_value(const Candidate& candidate) {
  json::Value v = json::Value::object();
  v["cost"] = double_value(candidate.cost);
  v["ops"] = edit_ops_value(candidate.ops);
  v["probability"] = double_value(candidate.probability);
  v["score"] = double_value(candidate.score);
  v["via"] = sources_value(candidate.via);
  v["word"] = candidate.word;
  return v;
}

// Differs from candidate_value by omitting "ops" and rounding every number.
json::Value brief_candidate_value(const Candidate& candidate) {
  json::Value v = json::Value::object();
  v["cost"] = rounded_value(candidate.cost);
  v["probability"] = rounded_value(candidate.probability);
  v["score"] = rounded_value(candidate.score);
  v["via"] = sources_value(candidate.via);
  v["word"] = candidate.word;
  return v;
}

json::Value token_value(const TokenResult& token) {
  json::Value candidates = json::Value::array();
  for (const Candidate& c : token.candidates) candidates.push_back(candidate_value(c));
  json::Value v = json::Value::object();
  v["action"] = std::string(action_name(token.action));
  v["candidates"] = std::move(candidates);
  v["confidence"] = double_value(token.confidence);
  // Offsets are cast to unsigned 64-bit so they serialise as JSON unsigned integers.
  v["end"] = static_cast<std::uint64_t>(token.end);
  v["observed"] = token.observed;
  v["output"] = token.output;
  v["start"] = static_cast<std::uint64_t>(token.start);
  v["verification"] = token.verification;
  return v;
}

json::Value serialize_tokens(const std::vector<TokenResult>& tokens) {
  json::Value v = json::Value::array();
  for (const TokenResult& t : tokens) v.push_back(token_value(t));
  return v;
}

json::Value serialize_ambiguities(const std::vector<std::string>& ambiguities) {
  json::Value v = json::Value::array();
  for (const std::string& a : ambiguities) v.push_back(a);
  return v;
}

json::Value serialize_profile_updated(bool profile_updated) { return json::Value(profile_updated); }

// Builds the whole analysis object, each member from its own helper.
json::Value analysis_value(const Analysis& analysis) {
  json::Value v = json::Value::object();
  v["ambiguities"] = serialize_ambiguities(analysis.ambiguities);
  v["engine"] = analysis.engine;
  v["normalised_input"] = analysis.normalised_input;
  v["original_input"] = analysis.original_input;
  v["profile_id"] = analysis.profile_id;
  v["profile_updated"] = serialize_profile_updated(analysis.profile_updated);
  v["profile_version"] = static_cast<std::uint64_t>(analysis.profile_version);
  v["tokens"] = serialize_tokens(analysis.tokens);
  return v;
}

namespace {

void write_strings(json::PrettyStream& out, const std::vector<std::string>& list) {
  out.begin_array();
  for (const std::string& s : list) out.string(s);
  out.end_array();
}

// The keys are streamed in byte order ("cost", "ops", "probability", "score", "via", "word"). A
// new key must go in its sorted place to keep this output in step with candidate_value.
void write_candidate(json::PrettyStream& out, const Candidate& candidate) {
  out.begin_object();
  out.key("cost");
  out.number(candidate.cost);
  out.key("ops");
  out.begin_array();
  // Operation names are written in list order, duplicates kept, as edit_ops_value does.
  for (EditOp op : candidate.ops) out.string(edit_op_name(op));
  out.end_array();
  out.key("probability");
  out.number(candidate.probability);
  out.key("score");
  out.number(candidate.score);
  out.key("via");
  write_strings(out, candidate.via);
  out.key("word");
  out.string(candidate.word);
  out.end_object();
}

// Streams the token object in the same key order as token_value, candidates included.
void write_token(json::PrettyStream& out, const TokenResult& token) {
  out.begin_object();
  out.key("action");
  out.string(action_name(token.action));
  out.key("candidates");
  out.begin_array();
  for (const Candidate& c : token.candidates) write_candidate(out, c);
  out.end_array();
  out.key("confidence");
  out.number(token.confidence);
  out.key("end");
  out.number(static_cast<std::uint64_t>(token.end));
  out.key("observed");
  out.string(token.observed);
  out.key("output");
  out.string(token.output);
  out.key("start");
  out.number(static_cast<std::uint64_t>(token.start));
  out.key("verification");
  out.string(token.verification);
  out.end_object();
}

}  // namespace

void write_analysis(json::PrettyStream& out, const Analysis& analysis,
                    std::optional<std::uint64_t> elapsed_ms) {
  out.begin_object();
  out.key("ambiguities");
  write_strings(out, analysis.ambiguities);
  // "elapsed_ms" sorts between "ambiguities" and "engine", which is why it is written here.
  // analysis_value has no such member.
  if (elapsed_ms) {
    out.key("elapsed_ms");
    out.number(*elapsed_ms);
  }
  out.key("engine");
  out.string(analysis.engine);
  out.key("normalised_input");
  out.string(analysis.normalised_input);
  out.key("original_input");
  out.string(analysis.original_input);
  out.key("profile_id");
  out.string(analysis.profile_id);
  out.key("profile_updated");
  out.boolean(analysis.profile_updated);
  out.key("profile_version");
  out.number(static_cast<std::uint64_t>(analysis.profile_version));
  out.key("tokens");
  out.begin_array();
  for (const TokenResult& t : analysis.tokens) write_token(out, t);
  out.end_array();
  out.end_object();
}

json::Value edit_ops_value(const std::vector<EditOp>& ops) {
  json::Value v = json::Value::array();
  for (EditOp op : ops) v.push_back(std::string(edit_op_name(op)));
  return v;
}

json::Value sources_value(const std::vector<std::string>& sources) {
  json::Value v = json::Value::array();
  for (const std::string& s : sources) v.push_back(s);
  return v;
}

// Each count is cast to unsigned 64-bit, keyed by its operation's name.
json::Value op_counts_value(const OpCounts& counts) {
  json::Value v = json::Value::object();
  for (const auto& [op, count] : counts) {
    v[std::string(edit_op_name(op))] = static_cast<std::uint64_t>(count);
  }
  return v;
}

json::Value cost_factors_value(const CostFactors& factors) {
  json::Value v = json::Value::object();
  // Factors go through double_value, so a non-finite factor becomes null.
  for (const auto& [op, factor] : factors) v[std::string(edit_op_name(op))] = double_value(factor);
  return v;
}

json::Value trust_value(bool confirmed) {
  // A confirmed correction maps to UserConfirmed, and any other to ExplicitCorrection.
  const Trust trust = confirmed ? Trust::UserConfirmed : Trust::ExplicitCorrection;
  return json::Value(std::string(trust_name(trust)));
}

std::string_view action_name(Action action) {
  switch (action) {
    case Action::AutoCorrected: return "auto_corrected";
    case Action::Normalised: return "normalised";
    case Action::Suggested: return "suggested";
    case Action::Kept: return "kept";
    case Action::Protected: return "protected";
  }
  // Reached only for a value outside the five enumerators, e.g. from a cast, which is then named
  // "kept".
  return "kept";
}

std::string_view action_debug_name(Action action) {
  switch (action) {
    case Action::AutoCorrected: return "AutoCorrected";
    case Action::Normalised: return "Normalised";
    case Action::Suggested: return "Suggested";
    case Action::Kept: return "Kept";
    case Action::Protected: return "Protected";
  }
  // Out-of-range values fall back to "Kept", as in action_name.
  return "Kept";
}

std::string write_op_key(EditOp op) { return std::string(edit_op_name(op)); }

}  // namespace torv::drel::engine
