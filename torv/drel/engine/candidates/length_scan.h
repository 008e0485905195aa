#pragma once
// The length-list scan of candidate search: every word of one byte length that the screen
// keeps, tried against the edit-distance bound, eight at a time where they can share the
// vector lanes of the distance.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "drel/engine/candidates/candidate_screen.h"
#include "drel/engine/candidates/candidates.h"

namespace torv::drel::engine {

// Returns the word of `id`, or none for an id outside the word list (only a damaged index
// has one).
std::optional<std::string_view> word_at(const Vocab& vocab, std::uint32_t id);
// Tests one word, of vocabulary id `id`, against the edit-distance bound; returns its
// cost when it was proposed.
std::optional<double> try_neighbour(CandidateSet& set, const CandidateQuery& query,
                                    std::string_view word, std::uint32_t id, double bound);
// Proposes, as edit-distance neighbours, the words of `len` bytes that pass `screen` and
// lie within `bound` of the token.
void scan_length(CandidateSet& set, const CandidateQuery& query, CandidateScreen& screen,
                 std::size_t len, double bound);

}  // namespace torv::drel::engine
