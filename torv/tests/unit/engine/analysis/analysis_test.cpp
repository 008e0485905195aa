/*
 * Tests drel's text analysis over a small hand-built engine. The areas covered are: segmentation
 * into word and verbatim spans, checked against a shared fixture; the fields of the analysis
 * record; which words become tokens; how the top candidate probability picks an action; context
 * words; protected terms; pair aliases; and case carrying. make_engine builds frequent words, an
 * optional rare word, a profile with two protected terms, and four aliases. engine() holds one
 * shared copy, while tests that change configuration or aliases build their own. Small helpers
 * find tokens and candidates by text and read the fixture's tab-separated, escaped columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drel/engine/analysis/analysis.h"
#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"

namespace torv::drel::engine {
namespace {

// Frequent words (>= 30) are left alone without a context model, so the only words that
// reach candidate search are the unknown and rare ones a test types.
Engine make_engine(bool with_rare_word = true) {
  Vocab vocab;
  for (const auto& [word, freq] :
       std::vector<std::pair<const char*, std::uint64_t>>{{"the", 1000},
                                                          {"what", 500},
                                                          {"think", 300},
                                                          {"today", 200},
                                                          {"met", 100},
                                                          {"jolly", 1000},
                                                          {"now", 400},
                                                          {"ok", 100},
                                                          {"see", 300},
                                                          {"or", 800},
                                                          {"and", 900}}) {
    add_word(vocab, word, freq);
  }
  if (with_rare_word) add_word(vocab, "thee", 5);  // also a neighbour of "teh" (0.9)
  Profile profile = new_profile("tester");
  // The id "tester" and version 7 are checked as given in record_fields.
  profile.version = 7;
  profile.protected_terms = {"Brimvale", "TORV"};
  Engine engine = build_engine(std::move(vocab), std::move(profile), std::nullopt);
  // Keys of two words act as pair aliases. "so ya" has its flag set and "ya ok" has two targets;
  // pair_aliases expects neither to produce a pair token.
  engine.aliases["ty vm"] = {AliasTarget{"thank you", false}};
  engine.aliases["vm now"] = {AliasTarget{"very much now", false}};
  engine.aliases["so ya"] = {AliasTarget{"so you", true}};
  engine.aliases["ya ok"] = {AliasTarget{"you are ok", false}, AliasTarget{"yes ok", false}};
  return engine;
}

const Engine& engine() {
  // Built on first use and shared by the tests that leave the engine unchanged.
  static const Engine e = make_engine();
  return e;
}

// Returns the first token whose observed text matches, or null.
const TokenResult* token(const Analysis& a, const std::string& observed) {
  for (const TokenResult& t : a.tokens) {
    if (t.observed == observed) return &t;
  }
  return nullptr;
}

const Candidate* candidate(const TokenResult& t, const std::string& word) {
  for (const Candidate& c : t.candidates) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

// A comparable copy of a Segment's fields, so that whole lists of segments can be compared in one
// EXPECT_EQ.
struct Seg {
  std::string text;
  std::size_t start, end;
  bool verbatim;
  bool operator==(const Seg& o) const {
    return text == o.text && start == o.start && end == o.end && verbatim == o.verbatim;
  }
};

std::vector<Seg> segments(std::string_view text) {
  std::vector<Seg> out;
  for (const Segment& s : segment_text(text)) out.push_back({s.text, s.start, s.end, s.verbatim});
  return out;
}

// The fixture's escapes: \t \n \r \f \v \\ and \xHH.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end of the text is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'x':
        // \x reads exactly the next two characters as hex, so \x0a gives a newline byte.
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      // Any other escaped character stands for itself, which covers \\.
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t from = 0;
  // Splits on every tab and keeps empty columns, so "a\t\tb" gives three columns.
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
    cols.push_back(line.substr(from, tab - from));
  }
  cols.push_back(line.substr(from));
  return cols;
}

// The cases are shared with the language-data pipeline, which must cut its texts the same way.
TEST(analysis, segmentation) {
  std::ifstream in(std::string(TORV_SOURCE_ROOT) + "/torv/tests/fixtures/segmentation.tsv");
  ASSERT_TRUE(in) << "missing torv/tests/fixtures/segmentation.tsv";
  std::size_t cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols = split_tabs(line);
    std::vector<Seg> want;
    // Column 0 is the escaped input. Each later column is one expected segment written as "kind
    // start end text", with kind v for verbatim; a "-" column is skipped.
    for (std::size_t k = 1; k < cols.size(); ++k) {
      if (cols[k] == "-") continue;
      std::istringstream fields(cols[k]);
      std::string kind, text;
      Seg seg{};
      // The text is read with >> as one word, so whitespace inside a segment must be written as an
      // escape.
      fields >> kind >> seg.start >> seg.end >> text;
      seg.text = unescape(text);
      seg.verbatim = kind == "v";
      want.push_back(seg);
    }
    const std::string text = unescape(cols[0]);
    SCOPED_TRACE(cols[0]);
    EXPECT_EQ(segments(text), want);
    ++cases;
  }
  // Keeps a missing or fully commented-out fixture from passing silently.
  EXPECT_GT(cases, 0u) << "no case read";
}

TEST(analysis, record_fields) {
  Analysis a = analyse_text(engine(), "");
  EXPECT_EQ(a.engine, "drel-0.4.0");
  EXPECT_EQ(a.profile_id, "tester");
  EXPECT_EQ(a.profile_version, 7u);
  EXPECT_EQ(a.original_input, "");
  EXPECT_EQ(a.normalised_input, "");
  EXPECT_TRUE(a.tokens.empty());
  EXPECT_TRUE(a.ambiguities.empty());
  EXPECT_FALSE(a.profile_updated);
}

TEST(analysis, text_outside_words_stays_byte_for_byte) {
  for (const char* text : {"see a://b, or snake_case and C:\\dir", "  the  jolly\tthink!\n",
                           "2day e.g. U.S. OK", "met Zorblax today", "\xE2\x80\x94 the \xC3\xA9"}) {
    SCOPED_TRACE(text);
    // Links, snake_case, paths, digits, abbreviations, a name in mid-sentence and non-ASCII text
    // all pass through unchanged and yield no tokens.
    Analysis a = analyse_text(engine(), text);
    EXPECT_EQ(a.normalised_input, text);
    EXPECT_TRUE(a.tokens.empty());
    EXPECT_EQ(a.original_input, text);
  }
}

TEST(analysis, lone_i_becomes_capital_without_a_token) {
  // A lone lowercase i is capitalised in the output without producing a token.
  Analysis a = analyse_text(engine(), "i think i, x");
  EXPECT_EQ(a.normalised_input, "I think I, x");
  EXPECT_TRUE(a.tokens.empty());
}

TEST(analysis, actions_follow_the_top_probability) {
  // "teh" has one neighbour, "the" (a transposition, 0.6); the keep score of an unknown
  // token is moved so that the top probability lands in each band.
  const double the = 0.35 * std::log(1001.0) - 3.0 * 0.6;
  struct Case {
    const char* name;
    double keep;  // unknown_keep_score
    Action action;
    const char* output;
    const char* ambiguity;  // empty: none
  } cases[] = {
      {"auto", -4.5, Action::AutoCorrected, "The", ""},
      {"normalised", the - 2.0, Action::Normalised, "The", "'Teh': the (0.88)"},
      {"suggested", the - 1.2, Action::Suggested, "Teh", "'Teh': the (0.77)"},
      {"low", the - 0.5, Action::Kept, "Teh", "'Teh': the (0.62)"},
      {"keep wins", the + 1.0, Action::Kept, "Teh", "'Teh': the (0.27)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without "thee", "the" is the only neighbour of "teh", so the probabilities depend only on
    // the gap between its score and the keep score. The expected figures match a two-way softmax:
    // a gap of 2.0 gives 1 / (1 + e^−2) ≈ 0.88, and a gap of −1.0 gives ≈ 0.27.
    Engine e = make_engine(false);
    e.config.unknown_keep_score = c.keep;
    Analysis a = analyse_text(e, "Teh now");
    ASSERT_EQ(a.tokens.size(), 1u);
    const TokenResult& t = a.tokens[0];
    EXPECT_EQ(t.observed, "Teh");
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.end, 3u);
    EXPECT_EQ(t.action, c.action);
    EXPECT_EQ(t.output, c.output);
    EXPECT_EQ(t.verification, "predicted");
    EXPECT_EQ(t.confidence, t.candidates.at(0).probability);
    // Only the token's span changes; the rest of the text stays as written.
    EXPECT_EQ(a.normalised_input, std::string(c.output) + " now");
    EXPECT_EQ(a.ambiguities,
              *c.ambiguity ? std::vector<std::string>{c.ambiguity} : std::vector<std::string>{});
  }
}

TEST(analysis, known_words_kept_as_themselves_are_reported_only_with_an_alias_rival) {
  // "thee" is rare: its keep score beats "the" (0.4 plus the skeleton bonus).
  Analysis a = analyse_text(engine(), "thee");
  EXPECT_TRUE(a.tokens.empty());

  Engine e = make_engine();
  // Giving "thee" an alias makes it reportable when kept, because its rival "the" stays above 0.2.
  e.aliases["thee"] = {AliasTarget{"yonder", false}};
  a = analyse_text(e, "thee");
  ASSERT_EQ(a.tokens.size(), 1u) << "\"the\" stays a rival above 0.2";
  EXPECT_EQ(a.tokens[0].action, Action::Kept);
  EXPECT_EQ(a.tokens[0].candidates.at(0).word, "thee");
  EXPECT_EQ(a.ambiguities.size(), 1u);
  EXPECT_EQ(a.ambiguities[0].rfind("'thee': the (0.", 0), 0u) << a.ambiguities[0];

  // An unknown word kept as itself is reported; with no alternative it adds no line.
  a = analyse_text(engine(), "zzzq");
  ASSERT_EQ(a.tokens.size(), 1u);
  EXPECT_EQ(a.tokens[0].action, Action::Kept);
  // With no candidate besides itself, the kept word has confidence 1.0.
  EXPECT_EQ(a.tokens[0].confidence, 1.0);
  EXPECT_TRUE(a.ambiguities.empty());
}

TEST(analysis, an_alias_key_kept_as_itself_is_reported_once_a_rival_reaches_a_fifth) {
  // The keep score of "thee" moves in small steps, so the rival "the" passes 0.2 closely
  // from both sides; the report must follow the rival's probability alone.
  Engine e = make_engine();
  e.aliases["thee"] = {AliasTarget{"yonder", false}};
  bool just_below = false, just_above = false;
  // known_keep_base steps from 0 to 4 in steps of 0.01; steps at which "thee" is not the top
  // candidate are skipped.
  for (double base = 0.0; base < 4.0; base += 0.01) {
    e.config.known_keep_base = base;
    const std::vector<Candidate> ranked = generate_candidates(e, "thee", "<s>", "</s>");
    if (ranked.front().word != "thee") continue;
    double rival = 0.0;
    for (const Candidate& c : ranked) {
      // The rival is the highest probability among the candidates other than "thee".
      if (c.word != "thee") rival = std::max(rival, c.probability);
    }
    SCOPED_TRACE(rival);
    just_below |= rival >= 0.19 && rival < 0.2;
    just_above |= rival >= 0.2 && rival < 0.21;
    // One token is expected exactly when the rival reaches 0.2, so 0.2 is reported and 0.199 is
    // not.
    EXPECT_EQ(analyse_text(e, "thee").tokens.size(), rival >= 0.2 ? 1u : 0u);
  }
  EXPECT_TRUE(just_below && just_above) << "the steps must pass 0.2 closely on both sides";
}

TEST(analysis, names_in_mid_sentence_are_left_alone) {
  struct Case {
    const char* text;
    bool analysed;
  } cases[] = {
      {"met Zorblax today", false}, {"Zorblax today", true}, {"met. Zorblax", true},
      {"met! Zorblax", true},       {"met? Zorblax", true},  {"met\nZorblax", true},
      {"met, Zorblax", false},
  };
  // A capitalised unknown word after a space or a comma counts as a name and is left alone. At the
  // start of the text, or after ".", "!", "?" or a newline, it is analysed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Analysis a = analyse_text(engine(), c.text);
    EXPECT_EQ(token(a, "Zorblax") != nullptr, c.analysed);
  }
  // An alias key is analysed even when capitalised, and keeps its capital.
  Analysis a = analyse_text(engine(), "met Wat now");
  ASSERT_NE(token(a, "Wat"), nullptr);
  // The capital of "Wat" carries over to its replacement.
  EXPECT_EQ(a.normalised_input, "met What now");
}

TEST(analysis, protected_terms) {
  // Lowercase spellings of protected terms become Protected tokens that take the term's own
  // spelling and carry no candidates.
  Analysis a = analyse_text(engine(), "brimvale now torv");
  ASSERT_EQ(a.tokens.size(), 2u);
  EXPECT_EQ(a.tokens[0].observed, "brimvale");
  EXPECT_EQ(a.tokens[0].output, "Brimvale");
  EXPECT_EQ(a.tokens[0].action, Action::Protected);
  EXPECT_EQ(a.tokens[0].confidence, 1.0);
  EXPECT_EQ(a.tokens[0].verification, "protected_term");
  EXPECT_TRUE(a.tokens[0].candidates.empty());
  EXPECT_EQ(a.tokens[1].output, "TORV");
  EXPECT_EQ(a.normalised_input, "Brimvale now TORV");

  // Terms already written in their own spelling pass through without a token.
  a = analyse_text(engine(), "Brimvale TORV");
  EXPECT_TRUE(a.tokens.empty());
  EXPECT_EQ(a.normalised_input, "Brimvale TORV");
}

// The score of "the" as a candidate of "teh" in `text`, to see the context words used.
double the_score(const Engine& e, const char* text) {
  Analysis a = analyse_text(e, text);
  const TokenResult* t = token(a, "teh");
  // Returns NaN when "teh" is not a token or "the" is not among its candidates, so any EXPECT_NEAR
  // against it fails.
  if (!t || !candidate(*t, "the")) return std::nan("");
  return candidate(*t, "the")->score;
}

TEST(analysis, context_words) {
  // Each pair below is seen 10 times, so a context word adds 0.6 * ln(11) to "the". The
  // empty word is a word like any other in the data: the emptied second word of a pair
  // would find its pair if it were taken as a context word.
  Engine e = make_engine();
  // The empty word, with frequency 50, gives the pair ("", "the") a count. That pair would raise
  // the score if an emptied word were ever taken as a context word.
  add_word(e.vocab, "", 50);
  const Vocab& v = e.vocab;
  auto id = [&](const char* w) { return *word_id(v, w); };
  for (const char* prev : {"jolly", "brimvale", "ok", "what", "met", ""}) {
    // Each of these words followed by "the" is counted 10 times, and so is "the" followed by "ok".
    e.vocab.bigrams.set(id(prev), id("the"), 10);
  }
  e.vocab.bigrams.set(id("the"), id("ok"), 10);
  const double base = the_score(e, "teh");
  // ln(11) ≈ 2.398, so one counted context word lifts the score by about 1.439.
  const double lift = 0.6 * std::log(11.0);
  struct Case {
    const char* text;
    double lift;
  } cases[] = {
      {"jolly teh", 1},   // the previous word as written
      {"jolly. teh", 0},  // a sentence start
      {"jolly! teh", 0},
      {"jolly? teh", 0},
      {"jolly\nteh", 0},
      {"brimvale teh", 0},  // a protected term is no context word
      {"Brimvale teh", 0},
      {"OK teh", 0},  // nor is a verbatim word
      {"jolly e.g. teh", 0},
      {"wat teh", 1},  // the previous word after its own correction
                       // ("what")
      {"teh OK", 1},   // the next word lower-cased, whatever its kind
      {"teh OK.", 1},
      {"teh. OK", 0},  // a sentence end
      {"teh? OK", 0},
      {"ty vm teh", 0},        // a pair is no context word
      {"met Zorblax teh", 0},  // no pair counts for zorblax
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // With a tolerance of 1e-9, each case must show the full lift or none at all.
    EXPECT_NEAR(the_score(e, c.text), base + c.lift * lift, 1e-9);
  }
}

TEST(analysis, pair_aliases) {
  struct Case {
    const char* text;
    const char* normalised;
    const char* observed;  // of the pair token; empty: none
    std::size_t start, end;
  } cases[] = {
      {"ty  vm now", "thank you now", "ty vm", 0, 6},
      {"Ty vm", "Thank you", "ty vm", 0, 5},
      {"ty \t vm!", "thank you!", "ty vm", 0, 7},
      {"ty\xC2\xA0vm", "thank you", "ty vm", 0, 6},     // a no-break space inside one chunk
      {"ty vm now.", "thank you now.", "ty vm", 0, 5},  // "vm" is consumed: no second pair
      {"so ya", "", "", 0, 0},                          // the target requires context
      {"ya ok", "", "", 0, 0},                          // two targets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // start and end are byte offsets in the input. So the double space in "ty  vm" and the
    // two-byte no-break space both end the pair at 6.
    Analysis a = analyse_text(engine(), c.text);
    const TokenResult* pair = nullptr;
    for (const TokenResult& t : a.tokens) {
      // At most one token may carry personal_alias verification.
      if (t.verification == "personal_alias") {
        EXPECT_EQ(pair, nullptr) << "one pair token only";
        pair = &t;
      }
    }
    if (!*c.observed) {
      EXPECT_EQ(pair, nullptr);
      continue;
    }
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->observed, c.observed);
    EXPECT_EQ(pair->start, c.start);
    EXPECT_EQ(pair->end, c.end);
    EXPECT_EQ(pair->action, Action::AutoCorrected);
    EXPECT_EQ(pair->confidence, 1.0);
    EXPECT_TRUE(pair->candidates.empty());
    EXPECT_EQ(a.normalised_input, c.normalised);
  }
  // A comma between the two words breaks the pair.
  Analysis a = analyse_text(engine(), "ty, vm");
  for (const TokenResult& t : a.tokens) EXPECT_NE(t.verification, "personal_alias");
}

TEST(analysis, tokens_stand_in_text_order) {
  // Tokens come out in input order whatever produced them: a correction, a pair alias and a
  // protected term.
  Analysis a = analyse_text(engine(), "teh ty vm brimvale");
  ASSERT_EQ(a.tokens.size(), 3u);
  EXPECT_EQ(a.tokens[0].observed, "teh");
  EXPECT_EQ(a.tokens[1].observed, "ty vm");
  EXPECT_EQ(a.tokens[2].observed, "brimvale");
  EXPECT_EQ(a.normalised_input, "the thank you Brimvale");
}

TEST(analysis, reported_tokens_carry_five_candidates_at_most) {
  Vocab vocab;
  for (const char* w : {"cxq", "dxq", "fxq", "gxq", "hxq", "lxq", "mxq", "nxq"}) {
    // Eight words, each one letter away from "bxq" and each with frequency 40, give more
    // candidates than a token keeps.
    add_word(vocab, w, 40);
  }
  Engine e = build_engine(std::move(vocab), new_profile("p"), std::nullopt);
  Analysis a = analyse_text(e, "bxq");
  ASSERT_EQ(a.tokens.size(), 1u);
  EXPECT_EQ(a.tokens[0].candidates.size(), 5u);
  ASSERT_EQ(a.ambiguities.size(), 1u);
  // The ambiguity line names three alternatives, each followed by its probability in parentheses.
  EXPECT_EQ(std::count(a.ambiguities[0].begin(), a.ambiguities[0].end(), '('), 3);
}

TEST(analysis, long_runs_and_empty_vocabulary) {
  Engine empty = build_engine(Vocab{}, new_profile("p"), std::nullopt);
  // A run of 20001 letters is tried against both an empty vocabulary and the shared one. "wat"
  // gives the first token and the run the second, which is kept as written; the lone i adds none.
  const std::string run = "s" + std::string(20000, 'o');
  for (const Engine* e : {static_cast<const Engine*>(&empty), &engine()}) {
    Analysis a = analyse_text(*e, "wat " + run + " i");
    ASSERT_EQ(a.tokens.size(), 2u);
    EXPECT_EQ(a.tokens[1].observed, run);
    EXPECT_EQ(a.tokens[1].action, Action::Kept);
  }
}

TEST(analysis, helpers) {
  const std::vector<std::string> terms = {"TORV", "Brimvale", "ChatGPT", "Brim Vale"};
  // Matching ignores ASCII case and takes whole terms only. Non-ASCII bytes are compared as they
  // are, so the last pair, which differs in such a byte, does not match.
  EXPECT_EQ(match_protected_term(terms, "torv"), "TORV");
  EXPECT_EQ(match_protected_term(terms, "CHATGPT"), "ChatGPT");
  EXPECT_EQ(match_protected_term(terms, "torvs"), std::nullopt);
  EXPECT_EQ(match_protected_term(terms, "brim vale"), "Brim Vale");
  EXPECT_EQ(match_protected_term({"Caf\xC3\xA9"}, "caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(match_protected_term({"caf\xC3\xA9"}, "caf\xC3\x89"), std::nullopt);

  struct Case {
    const char *observed, *replacement, *want;
  } cases[] = {
      {"Wat", "what", "What"},
      {"wat", "what", "what"},
      {"Wat", "What", "What"},
      {"Wat", "", ""},
      {"", "what", "what"},
      {"\xC3\x89"
       "a",
       "what", "what"},
      {"Wat", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"X", "1a", "1a"},
      {"Ty", "thank you", "Thank you"},
  };
  // In these cases the replacement gains a capital only when the observed word starts with an
  // ASCII capital and the replacement starts with a lowercase ASCII letter. Otherwise the
  // replacement comes back unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observed);
    EXPECT_EQ(carry_case(c.observed, c.replacement), c.want);
  }
}

}  // namespace
}  // namespace torv::drel::engine
