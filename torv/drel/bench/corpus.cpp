/*
 * Turns a parsed seed lexicon into benchmark items. Each entry becomes an item unless its source
 * is illustrative or either word holds a byte other than an ASCII letter. Each kept item takes its
 * neighbours from the first raw message that contains it, with the messages split into words by
 * BenchWordIter. split_bench_items then sends each item to the learning or the held-out half by
 * hash parity.
 */
#include "drel/bench/corpus.h"

#include <utility>

#include "common/json/members.h"
#include "common/text.h"
#include "drel/engine/index/deletion_index.h"

namespace torv::drel::bench {

namespace {

// Returns true for the bytes that belong to a word: ASCII letters and the apostrophe.
bool is_word_byte(unsigned char c) { return text::is_ascii_alpha(c) || c == '\''; }

using json::array_member;

// Returns the member `key` of `object` when it is a string, else the empty text.
std::string string_or_empty(const json::Value& object, const char* key) {
  const std::string* s = json::string_member(object, key);
  return s != nullptr ? *s : std::string();
}

// Returns the member `key` of `object` when it is a boolean, else false.
bool bool_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Returns true when every byte is an ASCII letter (the empty text passes).
bool all_letters(std::string_view s) {
  for (char c : s) {
    if (!text::is_ascii_alpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Returns the words of each raw message, in message order.
std::vector<std::vector<std::string>> message_words(const json::Value& seed) {
  std::vector<std::vector<std::string>> messages;
  const json::Value* raw = array_member(seed, "raw_messages");
  // A seed without a raw_messages array gives no messages, so every item's neighbours stay unset.
  if (raw == nullptr) return messages;
  for (const json::Value& message : *raw)
    messages.push_back(bench_words(string_or_empty(message, "raw")));
  return messages;
}

// Sets the item's neighbours from the first message holding its observed form.
void find_context(BenchItem& item, const std::vector<std::vector<std::string>>& messages) {
  for (const auto& words : messages) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] != item.observed) continue;
      // Example: words {"i", "cant", "go"} with observed "i" give prev "<s>" and next "cant"; an
      // item found in no message keeps both unset.
      item.prev = i == 0 ? std::string("<s>") : words[i - 1];
      item.next = i + 1 == words.size() ? std::string("</s>") : words[i + 1];
      return;
    }
  }
}

}  // namespace

std::optional<std::string> BenchWordIter::next() {
  while (pos_ < text_.size() && !is_word_byte(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  std::size_t start = pos_;
  while (pos_ < text_.size() && is_word_byte(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return text::ascii_lower(text_.substr(start, pos_ - start));
}

std::vector<std::string> bench_words(std::string_view text) {
  std::vector<std::string> words;
  BenchWordIter iter(text);
  while (auto word = iter.next()) words.push_back(std::move(*word));
  return words;
}

std::vector<std::string> entry_observed(const json::Value& entries) {
  std::vector<std::string> texts;
  if (!entries.is_array()) return texts;
  for (const json::Value& entry : entries) {
    if (!entry.is_object()) continue;
    auto it = entry.find("observed");
    if (it == entry.end() || !it->is_string()) continue;
    // Unlike the items, this takes every entry, illustrative and excluded ones included.
    texts.push_back(text::ascii_lower(it->get_ref<const std::string&>()));
  }
  return texts;
}

BenchCorpus read_bench_corpus(const json::Value& seed) {
  BenchCorpus corpus;
  std::vector<std::vector<std::string>> messages = message_words(seed);
  if (const json::Value* entries = array_member(seed, "entries")) {
    for (const json::Value& entry : *entries) {
      BenchItem item;
      item.observed = string_or_empty(entry, "observed");
      item.canonical = string_or_empty(entry, "canonical");
      item.source = string_or_empty(entry, "source");
      // Illustrative entries leave no trace, not even a line in excluded_pairs.
      if (item.source == "illustrative") continue;
      // The apostrophe fails here even though words may hold it, so "don't" is listed as excluded;
      // an empty observed or canonical passes.
      if (!all_letters(item.observed) || !all_letters(item.canonical)) {
        corpus.excluded_pairs.push_back(item.observed + " \u2192 " + item.canonical +
                                        " (multi-word or unclear target; not word-level)");
        continue;
      }
      item.requires_context = bool_member(entry, "requires_context");
      find_context(item, messages);
      corpus.items.push_back(std::move(item));
    }
    corpus.observed_texts = entry_observed(*entries);
  }
  if (const json::Value* terms = array_member(seed, "protected_terms_seed")) {
    for (const json::Value& term : *terms) {
      if (term.is_string()) corpus.protected_terms.push_back(term.get<std::string>());
    }
  }
  return corpus;
}

BenchSplit split_bench_items(const std::vector<BenchItem>& items) {
  BenchSplit split;
  for (const BenchItem& item : items) {
    // An empty observed always goes to held-out; the hash depends only on the text, so every run
    // splits the items alike.
    bool learning = !item.observed.empty() && engine::fnv1a64(item.observed) % 2 == 0;
    (learning ? split.learning : split.heldout).push_back(item);
  }
  return split;
}

}  // namespace torv::drel::bench
