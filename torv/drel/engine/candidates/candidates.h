#pragma once
// Candidate generation and ranking: the words a typed token may stand for, proposed by
// the alias map, the deletion index, the length buckets and the consonant skeleton,
// scored by edit cost, frequency and context, best first.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drel/engine/candidates/length_words.h"
#include "drel/engine/candidates/shared_count_screen.h"
#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/edit_ops.h"
#include "drel/engine/distance/observed_word.h"
#include "drel/engine/engine.h"
#include "drel/engine/index/index_fence.h"

namespace torv::drel::engine {

// Labels the sources that propose candidates.
inline constexpr std::string_view kViaPersonalAlias = "personal_alias";
inline constexpr std::string_view kViaRealWord = "real_word";
inline constexpr std::string_view kViaEditDistance = "edit_distance";
inline constexpr std::string_view kViaSkeleton = "skeleton";
inline constexpr std::string_view kViaKeep = "keep";

// Holds the most candidates a ranking returns.
inline constexpr std::size_t kMaxCandidates = 12;

// Holds one ranked proposal for a token.
struct Candidate {
  std::string word;  // as proposed: vocabulary words lower case, alias targets as stored
  double score = 0.0;
  double probability = 0.0;      // softmax share over the returned list
  double cost = 0.0;             // edit cost from the first source that proposed the word
  std::vector<EditOp> ops;       // edits from the word to the token
  std::vector<std::string> via;  // every proposing source, in first-proposal order
};

// Holds what the candidate searches of one engine keep from one search to the next.
struct SearchCache {
  LengthWords lengths;
  IndexFence fence;
};

// Holds the fixed inputs of one candidate search.
struct CandidateQuery {
  const Engine* engine = nullptr;
  std::string token;  // the word as typed, ASCII-lower-cased
  std::optional<std::string_view> prev;
  std::optional<std::string_view> next;
  OpCosts costs;                         // prepared from the engine's cost factors
  OpCosts skeleton_costs;                // prepared from the engine's skeleton cost factors
  std::optional<ObservedWord> observed;  // the token under `costs`
  SharedCountScreen counts{""};          // the token's count rows
  SearchCache* cache = nullptr;          // kept across the searches of one caller, or none
  // The context ids of `prev` and `next`, looked up by make_candidate_query when the
  // engine has a context model (context_ids says so).
  bool context_ids = false;
  std::optional<std::uint32_t> prev_cid;
  std::optional<std::uint32_t> next_cid;
  // Where the neighbour search queues its proposals for add_proposals, or none to add
  // each at once.
  std::vector<struct KnownProposal>* queued = nullptr;
};

// Describes one proposal of a word by a source.
struct Proposal {
  std::string_view word;
  double cost = 0.0;
  std::string_view source;
  double bonus = 0.0;
};

// Describes a proposal with the vocabulary id of its word, when the source knows it.
struct KnownProposal {
  Proposal proposal;
  std::optional<std::uint32_t> id;
};

// Maps each proposed word's bytes to its candidate: the working set of one search.
using CandidateSet = std::unordered_map<std::string, Candidate>;

// Returns the query for `word` (lower-cased here) between `prev` and `next`.
CandidateQuery make_candidate_query(const Engine& engine, std::string_view word,
                                    std::optional<std::string_view> prev,
                                    std::optional<std::string_view> next);

// Returns the context score of `word` between `prev` and `next` (0 for a missing side).
double context_score(const Engine& engine, std::string_view word,
                     std::optional<std::string_view> prev, std::optional<std::string_view> next);

// Inserts a new candidate for the proposal, or merges its source into the one present;
// the edits of a new candidate are left for trace_edits.
void add_candidate(CandidateSet& set, const CandidateQuery& query, const Proposal& proposal);

// Does add_candidate for each of `proposals` in turn, all of one source; the lookups of
// the new candidates' scores overlap, where one at a time each waits for memory.
void add_proposals(CandidateSet& set, const CandidateQuery& query,
                   const std::vector<KnownProposal>& proposals);

// Sets the edits from the candidate's lower-cased word to the query's token.
void trace_edits(Candidate& candidate, const CandidateQuery& query);

// Returns true when `a` ranks before `b`: higher score first, then word bytes ascending.
bool candidate_order(const Candidate& a, const Candidate& b);

// Returns up to twelve candidates for `word`, best first, with probabilities summing to 1;
// the token itself ("keep") is always among the proposals.
std::vector<Candidate> generate_candidates(const Engine& engine, std::string_view word,
                                           std::optional<std::string_view> prev,
                                           std::optional<std::string_view> next);
// Does the same, reading and filling `cache` (which may be nullptr), for a caller that
// searches many words of one engine; only the first `traced` candidates get their edits
// (trace_candidates can add the others').
std::vector<Candidate> generate_candidates(const Engine& engine, std::string_view word,
                                           std::optional<std::string_view> prev,
                                           std::optional<std::string_view> next, SearchCache* cache,
                                           std::size_t traced = kMaxCandidates);
// Sets the edits of the first `count` candidates of `list`, ranked for `word`, as
// generate_candidates sets them.
void trace_candidates(const Engine& engine, std::string_view word, std::vector<Candidate>& list,
                      std::size_t count);

}  // namespace torv::drel::engine
