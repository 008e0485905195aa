#include "drel/engine/candidates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/builtins.h"
#include "common/text.h"
#include "drel/engine/deletion_index.h"
#include "drel/engine/vocab.h"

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

// A floor under the distance, to skip words that the bounded distance would reject
// anyway without running it. An alignment matches (or transposes) only equal bytes, so
// when the two words share at most c bytes as multisets, at least F = L - c bytes of the
// word and E = n - c of the token are substituted, deleted or inserted; with no edit
// cheaper than the cheapest of its kind, the cost is at least
//   m * min(sub, del + ins) + (F - m) * del + (E - m) * ins,  m = min(F, E),
// which only grows as c shrinks. So a word of L bytes needs some least number of shared
// bytes to stay within the bound. Costs that are not all non-negative disable the screen.
class Screen {
 public:
  Screen(const OpCosts& costs, const std::string& token, double bound)
      : n_(token.size()), bound_(bound) {
    auto cheapest = [&](std::initializer_list<EditOp> ops) {
      double low = kUnbounded;
      for (EditOp op : ops) low = std::min(low, costs.of(op));
      return low;
    };
    del_ = cheapest({EditOp::Deletion, EditOp::VowelDeletion, EditOp::DoubleReduction});
    ins_ = cheapest({EditOp::Insertion, EditOp::RepeatInsertion});
    sub_ = std::min(cheapest({EditOp::Substitution, EditOp::KeyboardSub, EditOp::PhoneticSub,
                              EditOp::VowelSub}),
                    del_ + ins_);
    usable_ = del_ > 0.0 && ins_ > 0.0 && sub_ > 0.0 &&
              costs.of(EditOp::Transposition) >= 0.0 && bound < kUnbounded;
    for (char b : token) {
      ++counts_[static_cast<unsigned char>(b)];
      mask_ |= bit(b);
    }
  }

  // True when no word of `length` bytes lies within the bound.
  bool length_beyond(std::size_t length) { return need(length) > std::min(length, n_); }

  // True when `word` cannot lie within the bound: first from the letters present, then
  // from the shared multiset of bytes.
  bool beyond(std::string_view word) {
    const std::size_t len = word.size(), needed = need(len);
    if (needed == 0) return false;
    std::uint64_t mask = 0;
    for (char b : word) mask |= bit(b);
    const std::size_t word_only = popcount(mask & ~mask_), token_only = popcount(mask_ & ~mask);
    if (std::min(len - word_only, n_ - token_only) < needed) return true;
    std::size_t common = 0, seen = 0;
    while (seen < len && common < needed) {
      if (counts_[static_cast<unsigned char>(word[seen++])]-- > 0) ++common;
    }
    for (std::size_t i = 0; i < seen; ++i) ++counts_[static_cast<unsigned char>(word[i])];
    return common < needed;
  }

 private:
  // Bytes that share a bit only weaken the letter test, never break it.
  static std::uint64_t bit(char b) {
    return std::uint64_t{1} << (static_cast<unsigned char>(b) & 63);
  }
  // Counts set bits without a library call (the build targets plain x86-64).
  static std::size_t popcount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
  }

  bool exceeds(std::size_t len, std::size_t common) const {
    const double f = static_cast<double>(len - common), e = static_cast<double>(n_ - common);
    const double m = std::min(f, e);
    const double floor = m * sub_ + (f - m) * del_ + (e - m) * ins_;
    return floor > bound_ * (1.0 + 1e-9) + 1e-12;  // the margin absorbs rounding of sums
  }

  // The fewest shared bytes that a word of `len` bytes needs (more than it can have when
  // none will do), remembered per length.
  std::size_t need(std::size_t len) {
    if (!usable_) return 0;
    if (len >= needs_.size()) needs_.resize(len + 1, kUnknown);
    if (needs_[len] == kUnknown) {
      const std::size_t most = std::min(len, n_);
      std::size_t c = 0;
      while (c <= most && exceeds(len, c)) ++c;
      needs_[len] = c;
    }
    return needs_[len];
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t n_;
  double bound_;
  double del_ = 0.0, ins_ = 0.0, sub_ = 0.0;
  bool usable_ = false;
  std::uint64_t mask_ = 0;
  std::array<int, 256> counts_{};
  std::vector<std::size_t> needs_;
};

std::uint64_t freq_of(const Vocab& vocab, const std::string& lowered) {
  auto id = vocab.word_ids.find(lowered);
  return id ? vocab.freqs[*id] : 0;
}

double log_count(std::uint64_t count) { return std::log(static_cast<double>(count) + 1.0); }

// The word of `id`, or none for an id outside the word list (only a damaged index has one).
std::optional<std::string_view> word_at(const Vocab& vocab, std::uint32_t id) {
  if (id >= vocab.words.size()) return std::nullopt;
  return vocab.words[id];
}

// Proposes the alias targets of the token; returns whether the token is an alias key.
bool propose_aliases(CandidateSet& set, const CandidateQuery& query, bool known) {
  const Engine& engine = *query.engine;
  auto found = engine.aliases.find(query.token);
  if (found == engine.aliases.end()) return false;
  for (const AliasTarget& target : found->second) {
    const std::string lowered = text::ascii_lower(target.canonical);
    auto d = weighted_distance(lowered, query.token, query.costs, kUnbounded, false);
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
  Screen screen(query.costs, query.token, bound);
  for (std::uint32_t id : symspell_lookup(vocab.deletion_index, query.token)) {
    // Short tokens draw thousands of ids: the cheapest tests go first.
    if (id >= vocab.words.size() || vocab.freqs[id] < engine.config.rare_freq) continue;
    const std::string_view word = vocab.words[id];
    if (screen.beyond(word) || word == query.token) continue;
    auto d = weighted_distance(word, query.token, query.costs, bound, false);
    if (d) add_candidate(set, query, {word, d->cost, kViaRealWord, 0.0});
  }
}

// Tests one word against the edit-distance bound; returns its cost when it was proposed.
std::optional<double> try_neighbour(CandidateSet& set, const CandidateQuery& query,
                                    std::string_view word, double bound) {
  auto d = weighted_distance(word, query.token, query.costs, bound, false);
  if (!d || !(d->cost > 0.0)) return std::nullopt;
  add_candidate(set, query, {word, d->cost, kViaEditDistance, 0.0});
  return d->cost;
}

// Proposes the edit-distance neighbours: the index first, the length buckets when the
// index found nothing cheap enough.
void propose_neighbours(CandidateSet& set, const CandidateQuery& query) {
  const Engine& engine = *query.engine;
  const Vocab& vocab = engine.vocab;
  const std::size_t n = query.token.size();
  const Window w = window_for(n);
  const std::size_t longest = vocab.by_len.size() - 1;
  double best = kUnbounded;
  Screen screen(query.costs, query.token, w.bound);
  // A word shares a delete string with the token only when it has at least n - 2 bytes;
  // past that the lookup (whose delete set grows with n squared) cannot find anything.
  if (n <= longest + 2) {
    for (std::uint32_t id : symspell_lookup(vocab.deletion_index, query.token)) {
      const auto word = word_at(vocab, id);
      if (!word || screen.beyond(*word)) continue;
      if (auto cost = try_neighbour(set, query, *word, w.bound)) {
        best = std::min(best, *cost);
      }
    }
  }
  if (!(best > engine.fallback_cost) && !engine.exhaustive) return;
  // The scan visits tens of thousands of words; the screen rejects most of them for the
  // price of a byte count, and only those that the distance would reject anyway.
  const std::size_t last = std::min(longest, n + w.window);
  constexpr std::size_t kAhead = 8;  // a bucket's words lie scattered over the word list
  for (std::size_t len = w.shortest; len <= last; ++len) {
    if (screen.length_beyond(len)) continue;
    const IdList ids = vocab.by_len[len];
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (k + kAhead < ids.size()) {
        if (const auto ahead = word_at(vocab, ids[k + kAhead])) torv::prefetch(ahead->data());
      }
      const auto word = word_at(vocab, ids[k]);
      if (word && !screen.beyond(*word)) try_neighbour(set, query, *word, w.bound);
    }
  }
}

// Proposes the words that share the token's consonant skeleton.
void propose_skeleton(CandidateSet& set, const CandidateQuery& query) {
  const Vocab& vocab = query.engine->vocab;
  if (query.token.size() < 4) return;
  const auto found = vocab.skeletons.find(skeleton_key(query.token));
  if (!found) return;
  Screen screen(query.skeleton_costs, query.token, kSkeletonBound);
  const double bonus = query.engine->config.skeleton_bonus;
  for (std::size_t k = 0; k < found->size(); ++k) {
    const auto word = word_at(vocab, (*found)[k]);
    if (!word || *word == query.token || screen.beyond(*word)) continue;
    auto d = weighted_distance(*word, query.token, query.skeleton_costs, kSkeletonBound, false);
    if (d) add_candidate(set, query, {*word, d->cost, kViaSkeleton, bonus});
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

void add_candidate(CandidateSet& set, const CandidateQuery& query, const Proposal& proposal) {
  auto found = set.find(std::string(proposal.word));
  if (found != set.end()) {
    Candidate& present = found->second;
    if (std::find(present.via.begin(), present.via.end(), proposal.source) != present.via.end()) {
      return;
    }
    present.via.emplace_back(proposal.source);
    present.score += proposal.bonus;
    return;
  }
  const Engine& engine = *query.engine;
  const EngineConfig& config = engine.config;
  const std::string lowered = text::ascii_lower(proposal.word);
  Candidate c;
  c.word = std::string(proposal.word);
  auto traced = weighted_distance(lowered, query.token, query.costs, kUnbounded, true);
  if (traced) c.ops = std::move(traced->ops);
  const std::uint64_t freq = freq_of(engine.vocab, lowered);
  c.score = config.freq_weight * log_count(freq) - config.cost_weight * proposal.cost +
            config.context_weight * context_score(engine, lowered, query.prev, query.next);
  if (proposal.source != kViaPersonalAlias && freq == 0) c.score += config.zero_freq_penalty;
  c.cost = proposal.cost;
  c.probability = 0.0;
  c.via.emplace_back(proposal.source);
  c.score += proposal.bonus;
  set.emplace(c.word, std::move(c));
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
  const CandidateQuery query = make_candidate_query(engine, word, prev, next);
  const Vocab& vocab = engine.vocab;
  const auto found = vocab.word_ids.find(query.token);
  const bool known = found.has_value();
  const std::uint64_t freq = known ? vocab.freqs[*found] : 0;
  const bool frequent = known && freq >= engine.config.rare_freq;

  CandidateSet set;
  const bool alias_key = propose_aliases(set, query, known);
  if (frequent) {
    propose_real_words(set, query);
  } else {
    propose_neighbours(set, query);
    propose_skeleton(set, query);
  }
  Candidate keep;
  keep.word = query.token;
  keep.score = keep_score(query, known, freq, frequent && !alias_key);
  keep.via.emplace_back(kViaKeep);
  set.insert_or_assign(query.token, std::move(keep));
  return rank(set);
}

}  // namespace torv::drel::engine
