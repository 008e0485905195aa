#include "drel/engine/language/vocab.h"

#include <cmath>

#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "common/sys/process.h"
#include "common/tables/digest.h"
#include "common/text.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/language_image.h"
#include "drel/engine/language/language_parse.h"
#include "drel/engine/language/source_stamp.h"

namespace torv::drel::engine {

namespace {

constexpr double kContextSmoothing = 50.0;
constexpr double kAddHalf = 0.5;

// A whole language-data file, mapped, with the digest of its bytes.
struct TextFile {
  sys::MappedFile file;
  std::uint64_t digest = 0;
  SourceFile source() const { return {file.bytes(), digest}; }
};

// Maps a whole language-data file and checks that it is UTF-8 text, or gives the reading
// error's text. Parsing reads the mapping itself: copying megabytes of text into fresh heap
// pages first would cost a new process more than the parsing does. The digest that names
// the language image comes from the same pass over the bytes.
Result<TextFile> read_text(const std::string& path) {
  auto file = sys::MappedFile::open(path, /*populate=*/true);
  if (!file) return fail(file.error().message);
  const tables::TextScan scan = tables::scan_text(file->bytes(), text::utf8_sequence_length);
  if (!scan.utf8) return fail("stream did not contain valid UTF-8");
  return TextFile{std::move(file).value(), scan.digest};
}

void raise_freq(Vocab& vocab, std::uint32_t id, std::uint64_t count) {
  const std::uint64_t freq = vocab.freqs[id];
  if (count <= freq) return;
  // A frozen word that joins the index changes the fingerprint's fold mid-way.
  if (freq == 0 && id < vocab.words.frozen.size()) vocab.frozen_fingerprint.reset();
  vocab.freqs.set(id, count);
}

void add_prepared(Vocab& vocab, PendingWord& w) {
  if (auto frozen = vocab.word_ids.frozen.find(w.key)) {
    raise_freq(vocab, *frozen, w.count);
    return;
  }
  auto id = static_cast<std::uint32_t>(vocab.words.size());
  auto [entry, inserted] = vocab.word_ids.added.try_emplace(std::move(w.key), id, w.key_hash);
  if (!inserted) {
    raise_freq(vocab, entry->second, w.count);
    return;
  }
  const std::string& key = entry->first;
  vocab.by_len.add(key.size(), id, letter_mask(key));
  vocab.skeletons.added.try_emplace(std::move(w.skeleton), {}, w.skeleton_hash)
      .first->second.push_back(id);
  vocab.words.push_back(key);
  vocab.freqs.push_back(w.count);
}

}  // namespace

Result<Vocab> load_vocab(const std::string& folder,
                         const std::optional<std::string>& cache_folder) {
  const std::string stamp_path = cache_folder ? source_stamp_path(*cache_folder, folder) : "";
  if (cache_folder) {
    if (auto stamp = read_source_stamp(stamp_path)) {
      if (auto key = trusted_key(*stamp, current_identities(folder))) {
        if (auto image = LanguageImage::open(*cache_folder, *key))
          return LanguageImage::thaw(*image);
      }
    }
  }
  const std::int64_t read_at = sys::wall_ns();
  auto words = read_text(sys::join(folder, "vocab.tsv"));
  if (!words) return fail("vocab.tsv: " + words.error());
  auto bigrams = read_text(sys::join(folder, "bigrams.tsv"));
  auto unigrams = read_text(sys::join(folder, "context_unigrams.tsv"));
  auto pairs = read_text(sys::join(folder, "context_bigrams.tsv"));
  LanguageSources sources{words->source(), std::nullopt, std::nullopt, std::nullopt};
  if (bigrams) sources.bigrams = bigrams->source();
  if (unigrams && pairs) {
    sources.context_unigrams = unigrams->source();
    sources.context_bigrams = pairs->source();
  }
  const std::uint64_t key = cache_folder ? LanguageImage::key_of(sources) : 0;
  // The identities are those of the files as opened, so a write during the reading shows.
  auto remember = [&] {
    auto id = [](const Result<TextFile>& f) {
      return f ? std::optional<sys::FileIdentity>(f->file.identity()) : std::nullopt;
    };
    write_source_stamp(stamp_path,
                       {{id(words), id(bigrams), id(unigrams), id(pairs)}, read_at, key});
  };
  if (cache_folder) {
    if (auto image = LanguageImage::open(*cache_folder, key)) {
      remember();
      return LanguageImage::thaw(*image);
    }
  }
  auto parsed = LanguageImage::hold(parse_language(sources), key);
  if (!cache_folder) return LanguageImage::thaw(std::move(parsed));
  // Read back in place, the tables cost this run no more memory than a later run's: the
  // parsed ones go before the index is built.
  LanguageImage::write(*cache_folder, *parsed);
  if (auto image = LanguageImage::open(*cache_folder, key)) {
    remember();
    return LanguageImage::thaw(*image);
  }
  return LanguageImage::thaw(std::move(parsed));
}

Result<Vocab> load_vocab(const std::string& folder) {
  return load_vocab(folder, deletion_cache_folder());
}

void add_word(Vocab& vocab, std::string_view word, std::uint64_t count) {
  PendingWord w;
  prepare_word(w, word, count);
  add_prepared(vocab, w);
}

std::optional<std::uint32_t> word_id(const Vocab& vocab, std::string_view word) {
  return vocab.word_ids.find(text::ascii_lower(word));
}

std::uint64_t bigram_count(const Vocab& vocab, std::string_view first, std::string_view second) {
  auto a = word_id(vocab, first);
  if (!a) return 0;
  auto b = word_id(vocab, second);
  if (!b) return 0;
  return vocab.bigrams.find(*a, *b).value_or(0);
}

std::string skeleton_key(std::string_view word) {
  std::string key;
  key.reserve(word.size() + 1);
  append_skeleton_key(word, key);
  return key;
}

double context_log_ratio(const ContextModel& model, std::string_view prev, std::string_view word) {
  return context_log_ratio(model, context_id(model, prev), context_id(model, word));
}

std::optional<std::uint32_t> context_id(const ContextModel& model, std::string_view word) {
  // An id beyond the counts can only come from a damaged image; it counts as unknown.
  auto id = model.ids.find(word);
  if (id && *id >= model.counts.size()) return std::nullopt;
  return id;
}

double context_log_ratio(const ContextModel& model, std::optional<std::uint32_t> prev_cid,
                         std::optional<std::uint32_t> word_cid) {
  double vocab_size = static_cast<double>(model.counts.size());
  double denominator = kAddHalf * vocab_size + model.total;
  double c = word_cid ? static_cast<double>(model.counts[*word_cid]) + kAddHalf : kAddHalf;
  double pw = c / denominator;
  double n = prev_cid ? static_cast<double>(model.counts[*prev_cid]) + kContextSmoothing
                      : kContextSmoothing;
  double b = 0.0;
  if (prev_cid && word_cid)
    b = static_cast<double>(model.pairs.find(*prev_cid, *word_cid).value_or(0));
  return std::log(((kContextSmoothing * pw + b) / n) / pw);
}

}  // namespace torv::drel::engine
