#include "drel/bench/note_passes.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "drel/engine/analysis/result_json.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::bench {

namespace {

// Returns the lines of `note`: a line feed ends a line, a carriage return before it is dropped.
std::vector<std::string_view> note_lines(std::string_view note) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < note.size()) {
    std::size_t end = note.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(note.substr(start));
      break;
    }
    std::string_view line = note.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Returns the length of the character at the start of `s` (1 for a stray byte).
std::size_t char_length(std::string_view s) {
  std::size_t len = text::utf8_sequence_length(s);
  return len == 0 ? 1 : len;
}

// Returns true when the character of `len` bytes at the start of `s` is white space.
bool is_space_at(std::string_view s, std::size_t len) {
  if (text::utf8_sequence_length(s) == 0) return false;
  return text::is_unicode_whitespace(text::decode_utf8(s, len));
}

// Returns `line` without leading white space.
std::string_view trim_start(std::string_view line) {
  while (!line.empty()) {
    std::size_t len = char_length(line);
    if (!is_space_at(line, len)) break;
    line.remove_prefix(len);
  }
  return line;
}

// Returns `line` without leading and trailing white space.
std::string_view trim(std::string_view line) {
  line = trim_start(line);
  std::size_t keep = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    std::size_t len = char_length(line.substr(pos));
    pos += len;
    if (!is_space_at(line.substr(pos - len), len)) keep = pos;
  }
  return line.substr(0, keep);
}

// Returns true when a trimmed line can never be prose: a table row, or one holding an arrow,
// a quotation mark, a backquote or a link.
bool rejected_text(std::string_view t) {
  if (t.empty() || t.front() == '|') return true;
  return t.find("\u2192") != std::string_view::npos || t.find('"') != std::string_view::npos ||
         t.find('`') != std::string_view::npos || t.find("http") != std::string_view::npos;
}

// Returns the first `count` characters of `s` (all of it when shorter).
std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < s.size(); ++n) pos += char_length(s.substr(pos));
  return std::string(s.substr(0, std::min(pos, s.size())));
}

// Returns the confidence with two digits after the decimal point.
std::string two_digits(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

// Returns true for the actions that change the text.
bool changes_text(engine::Action action) {
  return action == engine::Action::AutoCorrected || action == engine::Action::Normalised;
}

}  // namespace

std::vector<ProseLine> prose_lines(std::string_view note) {
  std::vector<ProseLine> prose;
  bool in_fence = false;
  for (std::string_view line : note_lines(note)) {
    if (trim_start(line).substr(0, 3) == "```") {
      in_fence = !in_fence;
      continue;
    }
    std::string_view t = trim(line);
    if (in_fence || rejected_text(t)) continue;
    std::vector<std::string> words = bench_words(t);
    if (words.size() < 4) continue;
    prose.push_back(ProseLine{std::string(t), std::move(words)});
  }
  return prose;
}

WordSet entry_words(const std::vector<std::string>& observed_texts) {
  WordSet words;
  for (const std::string& observed : observed_texts) {
    for (std::string& word : bench_words(observed)) words.insert(std::move(word));
  }
  return words;
}

bool corpus_filter(const std::vector<std::string>& words, const WordSet& set) {
  for (const std::string& word : words) {
    if (set.count(word) != 0) return true;
  }
  return false;
}

CorpusItems corpus_items(const std::vector<std::string>& words, const WordSet& first,
                         const WordSet& second) {
  CorpusItems items;
  for (const std::string& word : words) {
    if (first.count(word) == 0) continue;
    items.words.push_back(word);
    if (second.count(word) != 0) items.any_in_second = true;
  }
  return items;
}

FalseCorrection false_correction_pass(const engine::Engine& personal,
                                      const std::vector<ProseLine>& lines, const WordSet& entries) {
  FalseCorrection result;
  std::uint64_t k = 0;
  for (const ProseLine& line : lines) {
    if (corpus_filter(line.words, entries)) continue;
    bool holdout = k % 2 == 0;
    engine::Analysis analysis = engine::analyse_text(personal, line.text);
    for (const engine::TokenResult& token : analysis.tokens) {
      if (!changes_text(token.action)) continue;
      ++result.changed;
      if (holdout) ++result.holdout_changed;
      if (result.examples.size() < kFalseCorrectionExamples) {
        result.examples.push_back(token.observed + " \u2192 " + token.output + " (" +
                                  two_digits(token.confidence) + ")");
      }
    }
    ++result.lines;
    result.words += line.words.size();
    if (holdout) result.holdout_words += line.words.size();
    ++k;
  }
  result.rate = static_cast<double>(result.changed) /
                static_cast<double>(std::max<std::uint64_t>(result.words, 1));
  return result;
}

WordSet confusion_words(const engine::Engine& full, const std::vector<BenchItem>& items) {
  WordSet words;
  for (const BenchItem& item : items) {
    std::string word = text::ascii_lower(item.observed);
    auto id = engine::word_id(full.vocab, word);
    if (id && full.vocab.freqs[*id] >= full.config.rare_freq) words.insert(std::move(word));
  }
  return words;
}

ConfusionNoise confusion_pass(const engine::Engine& full, const std::vector<ProseLine>& lines,
                              const WordSet& entries, const WordSet& confusion) {
  ConfusionNoise result;
  result.confusion_words.assign(confusion.begin(), confusion.end());
  for (const ProseLine& line : lines) {
    CorpusItems found = corpus_items(line.words, entries, confusion);
    if (found.words.empty() || !found.any_in_second) continue;
    ++result.lines;
    result.occurrences += found.words.size();
    engine::Analysis analysis = engine::analyse_text(full, line.text);
    for (const engine::TokenResult& token : analysis.tokens) {
      if (confusion.count(text::ascii_lower(token.observed)) == 0) continue;
      ++(changes_text(token.action) ? result.changed : result.flagged);
      if (result.examples.size() < kConfusionExamples) {
        result.examples.push_back(std::string(engine::action_debug_name(token.action)) + " " +
                                  token.observed + ": " + first_chars(line.text, 90));
      }
    }
  }
  return result;
}

}  // namespace torv::drel::bench
