/*
 * Analyses one message in a fixed order over one shared Pass. segment_text cuts the text into word
 * runs and verbatim chunks, then pair_pass replaces two-word alias keys. word_pass then handles
 * protected terms, single letters and the candidate search for each remaining word. Each pass
 * writes the same per-segment outputs, handled flags and verbatim flags, and adds tokens and
 * ambiguity lines. normalised_text then stitches the outputs back between the original gaps. Pairs
 * must run first so that their words are marked handled before word_pass reaches them. Their
 * tokens are appended first, which is why the tokens are sorted by start at the end.
 */
#include "drel/engine/analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {

namespace {

constexpr double kAutoCorrect = 0.95;
constexpr double kNormalise = 0.85;
constexpr double kSuggest = 0.7;
// A token that is already top-ranked and is an alias key is still reported when some other
// candidate reaches this probability.
constexpr double kRival = 0.2;
// An ambiguity line lists at most three alternatives.
constexpr std::size_t kAmbiguityAlternatives = 3;

// Only these five ASCII bytes split chunks, so a vertical tab or a non-ASCII space stays inside a
// chunk.
bool is_chunk_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_alnum(unsigned char c) { return text::is_ascii_alpha(c) || is_ascii_digit(c); }

// Any link, address, path, identifier or code mark, or any digit, keeps the chunk whole. Otherwise
// a dot strictly inside the letter/digit span marks an abbreviation. "e.g." spans "e.g" and is
// verbatim, while "end." spans "end" and is split into words.
bool chunk_is_verbatim(std::string_view chunk) {
  for (std::string_view mark : {"://", "@", "/", "_", "::", "\\", "`"}) {
    if (chunk.find(mark) != std::string_view::npos) return true;
  }
  auto digit = [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); };
  if (std::any_of(chunk.begin(), chunk.end(), digit)) return true;
  auto alnum = [](char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); };
  auto first = std::find_if(chunk.begin(), chunk.end(), alnum);
  auto last = std::find_if(chunk.rbegin(), chunk.rend(), alnum).base();
  // When the chunk has no letter or digit (e.g. "..."), first is end and last is begin, so first <
  // last is false.
  return first < last && std::find(first, last, '.') != last;
}

// Cuts a chunk into its word runs: letters, with an apostrophe kept only before a letter.
void append_word_runs(std::string_view text, std::size_t from, std::size_t to,
                      std::vector<Segment>& out) {
  // The i < to test lets the lookahead at i + 1 stop at the chunk's end.
  auto letter = [&](std::size_t i) {
    return i < to && text::is_ascii_alpha(static_cast<unsigned char>(text[i]));
  };
  std::size_t i = from;
  while (i < to) {
    if (!letter(i)) {
      ++i;
      continue;
    }
    const std::size_t start = i++;
    while (letter(i) || (i < to && text[i] == '\'' && letter(i + 1))) ++i;
    // start and i are offsets into the whole input, not into the chunk.
    Segment s{std::string(text.substr(start, i - start)), start, i, false};
    // A capital after the first letter ("iPhone", "NASA") makes the run verbatim; "Hello" is not.
    s.verbatim = std::any_of(s.text.begin() + 1, s.text.end(),
                             [](char c) { return is_ascii_upper(static_cast<unsigned char>(c)); });
    out.push_back(std::move(s));
  }
}

// Walks the UTF-8 characters of `s`; false when one is malformed or `keep` rejects it.
template <class Pred>
bool all_chars(std::string_view s, Pred keep) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = text::utf8_sequence_length(s.substr(i));
    // A length of 0 means a malformed sequence, which stops the walk with false. An empty string
    // gives true.
    if (len == 0 || !keep(text::decode_utf8(s.substr(i), len))) return false;
    i += len;
  }
  return true;
}

bool all_white_space(std::string_view s) { return all_chars(s, text::is_unicode_whitespace); }

// Removes trailing Unicode white space one character at a time. It steps back over continuation
// bytes to the last character's lead byte, e.g. "ab \n" loses "\n" and then " ".
void trim_white_space_end(std::string& s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // At most three continuation bytes are skipped, since a UTF-8 sequence is at most four bytes
    // long.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::string_view tail(s.data() + start, s.size() - start);
    // When the tail is not exactly one well-formed character, trimming stops rather than cutting
    // into malformed bytes.
    if (text::utf8_sequence_length(tail) != tail.size() ||
        !text::is_unicode_whitespace(text::decode_utf8(tail, tail.size()))) {
      return;
    }
    s.resize(start);
  }
}

bool holds_boundary(std::string_view gap) {
  // A gap holding '.', '!', '?' or a newline ends one sentence and starts the next.
  return gap.find_first_of(".!?\n") != std::string_view::npos;
}

// Formats with two decimals, e.g. 0.837 gives "0.84". NaN and infinities get fixed spellings.
std::string format_probability(double p) {
  if (std::isnan(p)) return "NaN";
  if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", p);
  return buf;
}

// The state of one analysis call.
struct Pass {
  const Engine& engine;
  std::string_view text;
  std::vector<Segment> segments;
  // The text each segment becomes. It starts as the segment's own text and is emptied for the
  // second word of an applied pair.
  std::vector<std::string> outputs;
  // Set for both words of an applied pair, so word_pass skips them.
  std::vector<bool> handled;
  std::vector<bool> verbatim;  // the segments' own flag, and protected terms once matched
  Analysis analysis;
  SearchCache cache;  // what this text's candidate searches share

  std::string_view gap_before(std::size_t i) const {
    // For the first segment the gap runs from the start of the text.
    const std::size_t from = i == 0 ? 0 : segments[i - 1].end;
    return text.substr(from, segments[i].start - from);
  }
  bool starts_sentence(std::size_t i) const { return i == 0 || holds_boundary(gap_before(i)); }
  bool ends_sentence(std::size_t i) const {
    return i + 1 == segments.size() || holds_boundary(gap_before(i + 1));
  }
};

// Joins each pair of adjacent words whose gap is white space only, lower-cased with one space
// (e.g. "New  York" gives "new york"), and looks the key up in aliases. Only a key with exactly
// one target that does not require context is applied.
void pair_pass(Pass& pass) {
  const std::vector<Segment>& segs = pass.segments;
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
    // A word consumed as the second half of a pair begins no other pair, so no word is
    // replaced twice and reported tokens never overlap.
    if (pass.handled[i] || segs[i].verbatim || segs[i + 1].verbatim) continue;
    if (!all_white_space(pass.gap_before(i + 1))) continue;
    const std::string key = text::ascii_lower(segs[i].text + " " + segs[i + 1].text);
    auto found = pass.engine.aliases.find(key);
    // An alias key with several targets is ambiguous and left to word_pass.
    if (found == pass.engine.aliases.end() || found->second.size() != 1) continue;
    const AliasTarget& target = found->second.front();
    if (target.requires_context) continue;
    TokenResult token;
    token.observed = key;
    token.start = segs[i].start;
    token.end = segs[i + 1].end;
    // The case of the first word only is carried to the whole replacement.
    token.output = carry_case(segs[i].text, target.canonical);
    token.action = Action::AutoCorrected;
    token.confidence = 1.0;
    token.verification = std::string(kVerificationPersonalAlias);
    // The first segment takes the whole output, and the second is emptied. normalised_text relies
    // on that empty output plus the handled flag to drop the second word.
    pass.outputs[i] = token.output;
    pass.outputs[i + 1].clear();
    pass.handled[i] = pass.handled[i + 1] = true;
    pass.analysis.tokens.push_back(std::move(token));
  }
}

// Handles a protected term; returns true when the segment was one.
bool protect(Pass& pass, std::size_t i) {
  // protect returns true for a protected term whether or not its case differs, and marks it
  // verbatim. It is then never searched and gives no left context to the next word. Only a case
  // difference produces a token.
  const Segment& seg = pass.segments[i];
  auto term = match_protected_term(pass.engine.profile.protected_terms, seg.text);
  if (!term) return false;
  pass.verbatim[i] = true;
  if (*term == seg.text) return true;
  TokenResult token;
  token.observed = seg.text;
  token.start = seg.start;
  token.end = seg.end;
  token.output = *term;
  token.action = Action::Protected;
  token.confidence = 1.0;
  token.verification = std::string(kVerificationProtectedTerm);
  pass.outputs[i] = *term;
  pass.analysis.tokens.push_back(std::move(token));
  return true;
}

// Returns "<s>" at a sentence start. Returns nullopt after a verbatim or paired word, so the
// search runs without left context. Otherwise it returns the previous word's output, which is
// already corrected because word_pass runs left to right. starts_sentence covers i == 0, so i - 1
// is then in range.
std::optional<std::string> previous_word(const Pass& pass, std::size_t i) {
  if (pass.starts_sentence(i)) return std::string("<s>");
  if (pass.verbatim[i - 1] || pass.handled[i - 1]) return std::nullopt;
  return text::ascii_lower(pass.outputs[i - 1]);
}

// Returns the following segment's original text, since that segment has not been processed yet.
std::string next_word(const Pass& pass, std::size_t i) {
  if (pass.ends_sentence(i)) return "</s>";
  return text::ascii_lower(pass.segments[i + 1].text);
}

// True when the segment is left alone before any candidate search.
bool skipped(const Pass& pass, std::size_t i, const std::string& token) {
  const Engine& engine = pass.engine;
  const Vocab& vocab = engine.vocab;
  const bool alias_key = engine.aliases.count(token) != 0;
  const auto found = vocab.word_ids.find(token);
  // An unknown word counts as frequency 0.
  const std::uint64_t freq = found ? vocab.freqs[*found] : 0;
  const bool capital = is_ascii_upper(static_cast<unsigned char>(pass.segments[i].text[0]));
  // A capitalised rare or unknown word in mid-sentence that is no alias key is taken as a name and
  // left alone.
  if (capital && !pass.starts_sentence(i) && !alias_key && freq < engine.config.rare_freq) {
    return true;  // a name in mid-sentence
  }
  // A known word at or above rare_freq that is no alias key is skipped only while vocab.context is
  // unset. With it set, such words still go through the search.
  return found.has_value() && freq >= engine.config.rare_freq && !alias_key && !vocab.context;
}

// A top candidate equal to the token always keeps it, whatever its probability. For "teh" with top
// "the" at 0.9, the action is Normalised.
Action decide(const std::string& token, const Candidate& top) {
  const double p = top.probability;
  if (top.word == token) return Action::Kept;
  if (p >= kAutoCorrect) return Action::AutoCorrected;
  if (p >= kNormalise) return Action::Normalised;
  if (p >= kSuggest) return Action::Suggested;
  return Action::Kept;
}

// Reports the token when the top candidate differs from it or it is not in the vocabulary. A
// known, top-ranked token is reported only when it is an alias key with a rival at 0.2 or more.
// front() requires a non-empty ranking.
bool reported(const Engine& engine, const std::string& token,
              const std::vector<Candidate>& candidates) {
  if (candidates.front().word != token || !word_id(engine.vocab, token)) return true;
  if (engine.aliases.count(token) == 0) return false;
  return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
    return c.word != token && c.probability >= kRival;
  });
}

// Builds one line such as "'teh': the (0.62), ten (0.20), tea (0.05)", skipping the token itself.
// No line is added when the token is the only candidate.
void add_ambiguity(Pass& pass, const Segment& seg, const std::string& token,
                   const std::vector<Candidate>& candidates) {
  std::string list;
  std::size_t taken = 0;
  for (const Candidate& c : candidates) {
    if (taken == kAmbiguityAlternatives) break;
    if (c.word == token) continue;
    // The post-increment puts a separator before every entry except the first.
    if (taken++ > 0) list += ", ";
    list += c.word + " (" + format_probability(c.probability) + ")";
  }
  if (taken > 0) pass.analysis.ambiguities.push_back("'" + seg.text + "': " + list);
}

void analyse_word(Pass& pass, std::size_t i) {
  const Segment& seg = pass.segments[i];
  const std::string token = text::ascii_lower(seg.text);
  if (skipped(pass, i, token)) return;
  const std::optional<std::string> prev = previous_word(pass, i);
  const std::string next = next_word(pass, i);
  std::vector<Candidate> candidates =
      generate_candidates(pass.engine, token, prev, next, &pass.cache, 0);
  // top refers into candidates and is read only before they are trimmed and moved.
  const Candidate& top = candidates.front();
  const Action action = decide(token, top);
  if (!reported(pass.engine, token, candidates)) return;
  TokenResult result;
  result.observed = seg.text;
  result.start = seg.start;
  result.end = seg.end;
  // Suggested and Kept tokens keep the original text. Only the two changing actions replace it.
  const bool changes = action == Action::AutoCorrected || action == Action::Normalised;
  result.output = changes ? carry_case(seg.text, top.word) : seg.text;
  result.action = action;
  result.confidence = top.probability;
  result.verification = std::string(kVerificationPredicted);
  // The ambiguity line uses the full ranking, before the trim to kTokenCandidates below.
  if (action != Action::AutoCorrected) add_ambiguity(pass, seg, token, candidates);
  if (candidates.size() > kTokenCandidates) candidates.resize(kTokenCandidates);
  // Only the edits of the candidates reported are ever read.
  trace_candidates(pass.engine, token, candidates, candidates.size());
  result.candidates = std::move(candidates);
  pass.outputs[i] = result.output;
  pass.analysis.tokens.push_back(std::move(result));
}

// Visits segments left to right, which previous_word relies on. Single-letter words are never
// searched: "i" or "I" becomes "I" with no token, and any other letter stays as it is.
void word_pass(Pass& pass) {
  for (std::size_t i = 0; i < pass.segments.size(); ++i) {
    if (pass.handled[i] || pass.verbatim[i]) continue;
    if (protect(pass, i)) continue;
    const std::string& text = pass.segments[i].text;
    if (text.size() == 1) {
      if (text == "i" || text == "I") pass.outputs[i] = "I";
      continue;
    }
    analyse_word(pass, i);
  }
}

// Copies each original gap followed by the segment's output. For the second word of a pair, both
// its gap and its text are skipped. For "new york city" with a "new york" alias, the result is
// "New York city".
std::string normalised_text(const Pass& pass) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pass.segments.size(); ++i) {
    const Segment& seg = pass.segments[i];
    if (pass.handled[i] && pass.outputs[i].empty()) {
      trim_white_space_end(out);  // joins the two words of a pair
    } else {
      out.append(pass.text.substr(pos, seg.start - pos));
      out += pass.outputs[i];
    }
    pos = seg.end;
  }
  // Text after the last segment, such as final punctuation, is kept as it is.
  out.append(pass.text.substr(pos));
  return out;
}

}  // namespace

// For "go to src/main ok.", gives "go", "to", the verbatim chunk "src/main", and "ok" (the dot is
// not part of the run).
std::vector<Segment> segment_text(std::string_view text) {
  std::vector<Segment> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_chunk_space(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !is_chunk_space(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view chunk = text.substr(start, i - start);
    if (chunk_is_verbatim(chunk)) {
      out.push_back(Segment{std::string(chunk), start, i, true});
    } else {
      append_word_runs(text, start, i, out);
    }
  }
  return out;
}

std::optional<std::string> match_protected_term(const std::vector<std::string>& terms,
                                                std::string_view token) {
  for (const std::string& term : terms) {
    // Comparing sizes first avoids lowering strings that cannot match. The first match in list
    // order wins.
    if (term.size() == token.size() && text::ascii_lower(term) == text::ascii_lower(token)) {
      return term;
    }
  }
  return std::nullopt;
}

// For "Teh" and "the", gives "The". Only the first byte is changed.
std::string carry_case(std::string_view observed, std::string_view replacement) {
  std::string out(replacement);
  if (!observed.empty() && !out.empty() &&
      is_ascii_upper(static_cast<unsigned char>(observed[0])) && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

bool token_order(const TokenResult& a, const TokenResult& b) { return a.start < b.start; }

Analysis analyse_text(const Engine& engine, std::string_view text) {
  // Segments are computed once. The other per-segment vectors are filled below to the same length.
  Pass pass{engine, text, segment_text(text), {}, {}, {}, {}, {}};
  const std::size_t count = pass.segments.size();
  pass.outputs.reserve(count);
  for (const Segment& seg : pass.segments) {
    pass.outputs.push_back(seg.text);
    pass.verbatim.push_back(seg.verbatim);
  }
  pass.handled.assign(count, false);
  pair_pass(pass);
  word_pass(pass);

  Analysis& analysis = pass.analysis;
  analysis.normalised_input = normalised_text(pass);
  // Pair tokens were appended before word tokens, so they must be put back into text order.
  std::stable_sort(analysis.tokens.begin(), analysis.tokens.end(), token_order);
  analysis.engine = std::string(kEngineId);
  analysis.profile_id = engine.profile.profile_id;
  analysis.profile_version = engine.profile.version;
  analysis.original_input = std::string(text);
  analysis.profile_updated = false;
  // The analysis is a member of pass rather than a local, so it is moved out explicitly to avoid a
  // copy.
  return std::move(analysis);
}

}  // namespace torv::drel::engine
