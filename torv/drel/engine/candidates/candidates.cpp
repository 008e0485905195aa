#include "drel/engine/candidates/candidates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/builtins.h"
#include "common/text.h"
#include "drel/engine/candidates/candidate_screen.h"
#include "drel/engine/candidates/length_scan.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {

namespace {

constexpr double kSkeletonBound = 4.0;
constexpr double kAliasCostCap = 0.5;

// The length-dependent reach of the edit-distance search.
struct Window {
  std::size_t window;
  double bound;
  std::size_t shortest;
};

Window window_for(std::size_t n) {
  if (n <= 4) return {1, 1.2, n >= 2 ? n - 1 : 1};
  if (n <= 7) return {2, 2.0, n - 2};
  return {3, 2.6, n - 3};
}

double log_count(std::uint64_t count) { return std::log(static_cast<double>(count) + 1.0); }

// The fence of the deletion index when the caller keeps one and it has been built.
const IndexFence* fence_of(const CandidateQuery& query) {
  if (!query.cache) return nullptr;
  return query.cache->fence.ready(query.engine->vocab.deletion_index);
}

// Proposes the alias targets of the token; returns whether the token is an alias key.
bool propose_aliases(CandidateSet& set, const CandidateQuery& query, bool known) {
  const Engine& engine = *query.engine;
  auto found = engine.aliases.find(query.token);
  if (found == engine.aliases.end()) return false;
  for (const AliasTarget& target : found->second) {
    const std::string lowered = text::ascii_lower(target.canonical);
    auto d = weighted_distance(lowered, query.token, query.costs, kUnbounded, Trace::CostOnly);
    const double distance = d ? d->cost : kUnbounded;
    const double cost = distance < kAliasCostCap ? distance : kAliasCostCap;
    const bool weak = known || target.requires_context;
    const double bonus = weak ? engine.config.weak_alias_bonus : engine.config.alias_bonus;
    add_candidate(set, query, {target.canonical, cost, kViaPersonalAlias, bonus});
  }
  return true;
}

// Proposes frequent words close to a frequent token; only a context model can tell them apart.
void propose_real_words(CandidateSet& set, const CandidateQuery& query) {
  const Engine& engine = *query.engine;
  const Vocab& vocab = engine.vocab;
  if (!vocab.context || query.token.size() <= 1) return;
  const double bound = engine.config.real_word_max_cost;
  CandidateScreen screen(query.costs, query.token, bound);
  for (std::uint32_t id : symspell_lookup(vocab.deletion_index, query.token, fence_of(query))) {
    // Short tokens draw thousands of ids: the cheapest tests go first.
    if (id >= vocab.words.size() || vocab.freqs[id] < engine.config.rare_freq) continue;
    const std::string_view word = vocab.words[id];
    if (screen.beyond(word) || word == query.token) continue;
    if (auto cost = query.observed->bounded(word, bound)) {
      add_candidate(set, query, {word, *cost, kViaRealWord, 0.0});
    }
  }
}

// Calls `fn(word_at(vocab, id), id)` for each of `ids` in turn. The words lie anywhere in the
// word table, so the table entry of a word is asked for kAhead steps before its bytes, and
// those kAhead steps before the call.
template <class Fn>
void for_each_word(const Vocab& vocab, const std::vector<std::uint32_t>& ids, Fn&& fn) {
  constexpr std::size_t kAhead = 6;
  std::optional<std::string_view> ahead[kAhead];
  const std::size_t count = ids.size();
  for (std::size_t i = 0; i < count + 2 * kAhead; ++i) {
    if (i < count) vocab.words.prefetch(ids[i]);
    std::optional<std::string_view> word;
    if (i >= 2 * kAhead) word = ahead[i % kAhead];
    if (i >= kAhead && i - kAhead < count) {
      ahead[i % kAhead] = word_at(vocab, ids[i - kAhead]);
      if (ahead[i % kAhead]) prefetch(ahead[i % kAhead]->data());
    }
    if (i >= 2 * kAhead) fn(word, ids[i - 2 * kAhead]);
  }
}

// Proposes the edit-distance neighbours: the index first, the length buckets when the
// index found nothing cheap enough.
void find_neighbours(CandidateSet& set, const CandidateQuery& query) {
  const Engine& engine = *query.engine;
  const Vocab& vocab = engine.vocab;
  const std::size_t n = query.token.size();
  const Window w = window_for(n);
  const std::size_t longest = vocab.by_len.size() - 1;
  double best = kUnbounded;
  CandidateScreen screen(query.costs, query.token, w.bound);
  // A word shares a delete string with the token only when it has at least n - 2 bytes;
  // past that the lookup (whose delete set grows with n squared) cannot find anything.
  if (n <= longest + 2) {
    const auto ids = symspell_lookup(vocab.deletion_index, query.token, fence_of(query));
    for_each_word(vocab, ids, [&](std::optional<std::string_view> word, std::uint32_t id) {
      if (!word || screen.beyond(*word)) return;
      if (auto cost = try_neighbour(set, query, *word, id, w.bound)) {
        best = std::min(best, *cost);
      }
    });
  }
  if (!(best > engine.fallback_cost) && !engine.exhaustive) return;
  // The scan visits tens of thousands of words; the screen rejects most of them for the
  // price of a byte count, and only those that the distance would reject anyway.
  const std::size_t last = std::min(longest, n + w.window);
  for (std::size_t len = w.shortest; len <= last; ++len) {
    if (!screen.length_beyond(len)) scan_length(set, query, screen, len, w.bound);
  }
}

// Does find_neighbours, adding the neighbours found all together at the end.
void propose_neighbours(CandidateSet& set, CandidateQuery& query) {
  thread_local std::vector<KnownProposal> queued;
  queued.clear();
  query.queued = &queued;
  find_neighbours(set, query);
  query.queued = nullptr;
  add_proposals(set, query, queued);
}

// Proposes the words that share the token's consonant skeleton.
void propose_skeleton(CandidateSet& set, const CandidateQuery& query) {
  const Vocab& vocab = query.engine->vocab;
  if (query.token.size() < 4) return;
  const auto found = vocab.skeletons.find(skeleton_key(query.token));
  if (!found) return;
  CandidateScreen screen(query.skeleton_costs, query.token, kSkeletonBound);
  const double bonus = query.engine->config.skeleton_bonus;
  // Made on first use: the screen turns most groups away whole.
  std::optional<ObservedWord> observed;
  for (std::size_t k = 0; k < found->size(); ++k) {
    const auto word = word_at(vocab, (*found)[k]);
    if (!word || *word == query.token || screen.beyond(*word)) continue;
    if (!observed) observed.emplace(query.token, query.skeleton_costs);
    auto cost = observed->bounded(*word, kSkeletonBound);
    if (cost) add_candidate(set, query, {*word, *cost, kViaSkeleton, bonus});
  }
}

double keep_score(const CandidateQuery& query, bool known, std::uint64_t freq, bool real_bonus) {
  const Engine& engine = *query.engine;
  const EngineConfig& config = engine.config;
  if (!known) return config.unknown_keep_score;
  const double context =
      config.context_weight * context_score(engine, query.token, query.prev, query.next);
  const double frequency = config.freq_weight * log_count(freq);
  if (real_bonus) return context + config.keep_real_bonus + frequency;
  const double penalty =
      config.zero_freq_keep_penalty && freq == 0 ? config.zero_freq_penalty : 0.0;
  return context + frequency + config.known_keep_base + penalty;
}

void set_probabilities(std::vector<Candidate>& list) {
  if (list.empty()) return;
  const double top = list.front().score;
  double sum = 0.0;
  for (Candidate& c : list) {
    c.probability = std::exp(c.score - top);
    sum += c.probability;
  }
  for (Candidate& c : list) c.probability /= sum;
}

std::vector<Candidate> rank(CandidateSet& set) {
  std::vector<Candidate> list;
  list.reserve(set.size());
  for (auto& entry : set) list.push_back(std::move(entry.second));
  if (list.size() > kMaxCandidates) {
    auto cut = list.begin() + static_cast<std::ptrdiff_t>(kMaxCandidates);
    std::partial_sort(list.begin(), cut, list.end(), candidate_order);
    list.erase(cut, list.end());
  } else {
    std::sort(list.begin(), list.end(), candidate_order);
  }
  set_probabilities(list);
  return list;
}

// Sets the edits from the candidate's lower-cased word to `token` under `costs`.
void set_edits(Candidate& candidate, const std::string& token, const OpCosts& costs) {
  const std::string lowered = text::ascii_lower(candidate.word);
  auto traced = weighted_distance(lowered, token, costs, kUnbounded, Trace::WithEdits);
  candidate.ops = traced ? std::move(traced->ops) : std::vector<EditOp>{};
}

// Traces the edits of the first `count` ranked candidates only: most proposals are ranked
// out, and a caller may keep fewer still.
void trace_ranked(std::vector<Candidate>& list, std::size_t count, const std::string& token,
                  const OpCosts& costs) {
  for (std::size_t k = 0; k < list.size() && k < count; ++k) {
    if (list[k].via.front() != kViaKeep) set_edits(list[k], token, costs);
  }
}

}  // namespace

CandidateQuery make_candidate_query(const Engine& engine, std::string_view word,
                                    std::optional<std::string_view> prev,
                                    std::optional<std::string_view> next) {
  CandidateQuery query;
  query.engine = &engine;
  query.token = text::ascii_lower(word);
  query.prev = prev;
  query.next = next;
  query.costs = OpCosts::from(&engine.cost_factors);
  query.skeleton_costs = OpCosts::from(&engine.skeleton_cost_factors);
  query.observed.emplace(query.token, query.costs);
  query.counts = SharedCountScreen(query.token);
  if (const auto& model = engine.vocab.context) {
    query.context_ids = true;
    if (prev) query.prev_cid = context_id(*model, *prev);
    if (next) query.next_cid = context_id(*model, *next);
  }
  return query;
}

double context_score(const Engine& engine, std::string_view word,
                     std::optional<std::string_view> prev, std::optional<std::string_view> next) {
  const Vocab& vocab = engine.vocab;
  if (vocab.context) {
    double score = 0.0;
    if (prev) score += context_log_ratio(*vocab.context, *prev, word);
    if (next) score += context_log_ratio(*vocab.context, word, *next);
    return score;
  }
  double logs = 0.0;
  if (prev) logs += log_count(bigram_count(vocab, *prev, word));
  if (next) logs += log_count(bigram_count(vocab, word, *next));
  const EngineConfig& config = engine.config;
  return (config.bigram_weight / std::max(config.context_weight, 1e-9)) * logs;
}

void trace_edits(Candidate& candidate, const CandidateQuery& query) {
  set_edits(candidate, query.token, query.costs);
}

void trace_candidates(const Engine& engine, std::string_view word, std::vector<Candidate>& list,
                      std::size_t count) {
  trace_ranked(list, count, text::ascii_lower(word), OpCosts::from(&engine.cost_factors));
}

bool candidate_order(const Candidate& a, const Candidate& b) {
  const bool a_nan = std::isnan(a.score), b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;  // numbers rank before scores that are not numbers
  if (!a_nan && a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

std::vector<Candidate> generate_candidates(const Engine& engine, std::string_view word,
                                           std::optional<std::string_view> prev,
                                           std::optional<std::string_view> next) {
  return generate_candidates(engine, word, prev, next, nullptr);
}

std::vector<Candidate> generate_candidates(const Engine& engine, std::string_view word,
                                           std::optional<std::string_view> prev,
                                           std::optional<std::string_view> next, SearchCache* cache,
                                           std::size_t traced) {
  CandidateQuery query = make_candidate_query(engine, word, prev, next);
  query.cache = cache;
  const Vocab& vocab = engine.vocab;
  const auto found = vocab.word_ids.find(query.token);
  const bool known = found.has_value();
  const std::uint64_t freq = known ? vocab.freqs[*found] : 0;
  const bool frequent = known && freq >= engine.config.rare_freq;

  CandidateSet set;
  const bool alias_key = propose_aliases(set, query, known);
  if (frequent) {
    propose_real_words(set, query);
  } else if (!query.token.empty()) {
    // Every short word lies a deletion or two from the empty token, which says nothing of
    // what was meant; real words already pass over tokens this short.
    propose_neighbours(set, query);
    propose_skeleton(set, query);
  }
  Candidate keep;
  keep.word = query.token;
  keep.score = keep_score(query, known, freq, frequent && !alias_key);
  keep.via.emplace_back(kViaKeep);
  set.insert_or_assign(query.token, std::move(keep));
  std::vector<Candidate> list = rank(set);
  trace_ranked(list, traced, query.token, query.costs);
  return list;
}

}  // namespace torv::drel::engine
