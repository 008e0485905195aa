#pragma once
// Text analysis: a message split into segments, a decision for every word, the reported
// tokens with their candidates, ambiguity lines and the normalised message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"

namespace torv::drel::engine {

// Holds the engine identifier that every analysis carries.
inline constexpr std::string_view kEngineId = "drel-0.4.0";

// Labels how a token's decision was reached.
inline constexpr std::string_view kVerificationPredicted = "predicted";
inline constexpr std::string_view kVerificationPersonalAlias = "personal_alias";
inline constexpr std::string_view kVerificationProtectedTerm = "protected_term";

// Holds the most candidates a reported token carries.
inline constexpr std::size_t kTokenCandidates = 5;

// Holds a piece of the text that the analysis looks at.
struct Segment {
  std::string text;       // the bytes as in the input
  std::size_t start = 0;  // byte offset in the input
  std::size_t end = 0;    // byte offset just after the piece
  bool verbatim = false;  // never corrected, and no context word for the word after it
};

// Names the decision for one token; the order is relied on (the first two change the text).
enum class Action : std::uint8_t { AutoCorrected, Normalised, Suggested, Kept, Protected };

// Holds one reported token.
struct TokenResult {
  std::string observed;  // as in the input; for a pair, both words lower-cased with one space
  std::size_t start = 0;
  std::size_t end = 0;
  std::string output;  // what the token becomes in the normalised text
  Action action = Action::Kept;
  double confidence = 0.0;
  std::string verification;
  std::vector<Candidate> candidates;  // at most the first five of the ranking
};

// Holds the result of analysing one text.
struct Analysis {
  std::string engine;
  std::string profile_id;
  std::uint32_t profile_version = 0;
  std::string original_input;
  std::string normalised_input;
  std::vector<TokenResult> tokens;  // by start, ascending
  std::vector<std::string> ambiguities;
  bool profile_updated = false;
};

// Returns the segments of `text`: verbatim chunks (links, code, numbers, abbreviations)
// and the word runs of every other chunk, left to right.
std::vector<Segment> segment_text(std::string_view text);

// Returns the first term equal to `token` when ASCII letters are compared caselessly.
std::optional<std::string> match_protected_term(const std::vector<std::string>& terms,
                                                std::string_view token);

// Returns `replacement` with its first letter raised when `observed` starts with a capital
// and `replacement` with a small letter; otherwise `replacement` unchanged.
std::string carry_case(std::string_view observed, std::string_view replacement);

// Returns true when `a` stands before `b` in an analysis: by start, ascending.
bool token_order(const TokenResult& a, const TokenResult& b);

// Returns the analysis of `text`; the engine is only read and nothing can fail.
Analysis analyse_text(const Engine& engine, std::string_view text);

}  // namespace torv::drel::engine
