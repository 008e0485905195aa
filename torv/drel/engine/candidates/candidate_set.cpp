// The working set of one candidate search: proposals inserted as new candidates, with
// their first scores, or merged into the candidates present. Declared in candidates.h.

#include "drel/engine/candidates/candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/builtins.h"
#include "common/text.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {

namespace {

std::uint64_t freq_of(const Vocab& vocab, const std::string& lowered) {
  auto id = vocab.word_ids.find(lowered);
  return id ? vocab.freqs[*id] : 0;
}

double log_count(std::uint64_t count) { return std::log(static_cast<double>(count) + 1.0); }

// The context score of a word with context id `cid` between the query's neighbours, whose
// ids make_candidate_query looked up once.
double context_between(const CandidateQuery& query, const ContextModel& model,
                       std::optional<std::uint32_t> cid) {
  double score = 0.0;
  if (query.prev) score += context_log_ratio(model, query.prev_cid, cid);
  if (query.next) score += context_log_ratio(model, cid, query.next_cid);
  return score;
}

// Does context_score(engine, word, query.prev, query.next), with the neighbours' context
// ids looked up once per query rather than twice per candidate.
double query_context_score(const CandidateQuery& query, std::string_view word) {
  const Engine& engine = *query.engine;
  if (!engine.vocab.context || !query.context_ids) {
    return context_score(engine, word, query.prev, query.next);
  }
  const ContextModel& model = *engine.vocab.context;
  return context_between(query, model, context_id(model, word));
}

// The score of a new candidate before its source's bonus.
double first_score(const CandidateQuery& query, const Proposal& proposal, std::uint64_t freq,
                   double context) {
  const EngineConfig& config = query.engine->config;
  double score = config.freq_weight * log_count(freq) - config.cost_weight * proposal.cost +
                 config.context_weight * context;
  if (proposal.source != kViaPersonalAlias && freq == 0) score += config.zero_freq_penalty;
  return score;
}

// Adds `proposal`'s source to the candidate already present for its word.
void merge_source(Candidate& present, const Proposal& proposal) {
  if (std::find(present.via.begin(), present.via.end(), proposal.source) != present.via.end()) {
    return;
  }
  present.via.emplace_back(proposal.source);
  present.score += proposal.bonus;
}

}  // namespace

void add_candidate(CandidateSet& set, const CandidateQuery& query, const Proposal& proposal) {
  auto found = set.find(std::string(proposal.word));
  if (found != set.end()) return merge_source(found->second, proposal);
  const std::string lowered = text::ascii_lower(proposal.word);
  Candidate c;
  c.word = std::string(proposal.word);
  const std::uint64_t freq = freq_of(query.engine->vocab, lowered);
  c.score = first_score(query, proposal, freq, query_context_score(query, lowered));
  c.cost = proposal.cost;
  c.probability = 0.0;
  c.via.emplace_back(proposal.source);
  c.score += proposal.bonus;
  set.emplace(c.word, std::move(c));
}

void add_proposals(CandidateSet& set, const CandidateQuery& query,
                   const std::vector<KnownProposal>& proposals) {
  struct Fresh {
    Candidate* candidate;
    const Proposal* proposal;
    std::optional<std::uint32_t> id;
    std::string lowered;
    std::uint64_t freq;
    std::optional<std::uint32_t> cid;
  };
  thread_local std::vector<Fresh> fresh;
  fresh.clear();
  // Each proposal meets the set as it would one at a time: with one source, a repeat in
  // the list only merges, and no merge touches the score of a word new to the list.
  for (const KnownProposal& known : proposals) {
    const Proposal& proposal = known.proposal;
    auto [at, inserted] = set.try_emplace(std::string(proposal.word));
    if (!inserted) {
      merge_source(at->second, proposal);
      continue;
    }
    Candidate& c = at->second;
    c.word = at->first;
    c.cost = proposal.cost;
    c.via.emplace_back(proposal.source);
    fresh.push_back({&c, &proposal, known.id, text::ascii_lower(proposal.word), 0, std::nullopt});
  }
  // The lookups run in passes of independent steps, so that their waits overlap. A word
  // whose id is known needs no lookup for its frequency: words are stored once, lower case.
  const Vocab& vocab = query.engine->vocab;
  for (const Fresh& f : fresh) {
    const auto& id = f.id;
    if (id && *id < vocab.freqs.frozen_size) prefetch(vocab.freqs.frozen + *id);
  }
  for (Fresh& f : fresh) {
    const auto& id = f.id;
    f.freq = id && *id < vocab.freqs.size() ? vocab.freqs[*id] : freq_of(vocab, f.lowered);
  }
  const ContextModel* model = query.context_ids && vocab.context ? &*vocab.context : nullptr;
  if (model) {
    for (Fresh& f : fresh) f.cid = context_id(*model, f.lowered);
    for (const Fresh& f : fresh) {
      if (!f.cid) continue;
      if (query.prev_cid) model->pairs.prefetch(*query.prev_cid, *f.cid);
      if (query.next_cid) model->pairs.prefetch(*f.cid, *query.next_cid);
    }
  }
  for (Fresh& f : fresh) {
    const double context = model ? context_between(query, *model, f.cid)
                                 : context_score(*query.engine, f.lowered, query.prev, query.next);
    Candidate& c = *f.candidate;
    c.score = first_score(query, *f.proposal, f.freq, context);
    c.score += f.proposal->bonus;
  }
}

}  // namespace torv::drel::engine
