/*
 * Runs the benchmark end to end. run_bench reads the seed and builds two engines: a baseline
 * holding only the protected terms, and a personal one that has also learned the learning half. It
 * applies the same overrides to both and scores them on the held-out half. It then runs the
 * false-correction, confusion and synthetic-noise passes over the prose of the notes file.
 * bench_command finds the inputs under the source root, writes the report in one replacement and
 * returns a short summary with the elapsed time.
 */
#include "drel/bench/driver.h"

#include <cmath>
#include <utility>

#include "common/json/reader.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "common/text.h"
#include "drel/bench/corpus.h"
#include "drel/bench/noise.h"
#include "drel/bench/overrides.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/engine.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/profile/profile.h"

namespace torv::drel::bench {

namespace {

using engine::Engine;
using engine::Profile;

// Returns a whole file as UTF-8 text, or the system's error text alone.
Result<std::string> read_text(const std::string& path) {
  auto bytes = sys::read_file(path);
  if (!bytes) return fail(bytes.error().message);
  // Checked here so the JSON parser and the note passes see only well-formed UTF-8.
  if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(bytes).value();
}

// Returns an engine over a fresh load of the language data and a copy of `profile`.
Result<Engine> engine_from(const std::string& language_dir, const Profile& profile) {
  // Each engine loads the vocabulary afresh and takes it by move.
  TORV_ASSIGN(engine::Vocab vocab, engine::load_vocab(language_dir));
  return engine::build_engine(std::move(vocab), profile);
}

// Learns every item into `profile` as a repeated observation.
void learn_items(Profile& profile, const std::vector<BenchItem>& items) {
  // The result of each learn is discarded; the loop goes on over the remaining items either way.
  for (const BenchItem& item : items) {
    (void)engine::learn_observation(profile, {item.observed, item.canonical,
                                              engine::Trust::RepeatedObservation, item.source,
                                              item.requires_context});
  }
}

// Scores both engines on the held-out set and the personal engine on the learning set.
void score_real_sets(BenchReport& report, const Engine& baseline, const Engine& personal,
                     const BenchSplit& split) {
  // Both engines meet the same held-out items in the same order, which lets heldout_rows pair
  // their outcomes row by row.
  Evaluation base = evaluate_engine(baseline, split.heldout);
  Evaluation mine = evaluate_engine(personal, split.heldout);
  report.real_heldout_baseline = base.metrics;
  report.real_heldout_personal = mine.metrics;
  report.real_heldout_items = heldout_rows(split.heldout, base.outcomes, mine.outcomes);
  report.real_learning_set_personal = evaluate_engine(personal, split.learning).metrics;
}

// What the note passes and the noise need, besides the engines.
struct NoteInputs {
  const BenchCorpus* corpus;
  const BenchSplit* split;
  const std::vector<ProseLine>* lines;
  const WordSet* entries;
};

// Builds the full engine (personal profile plus the held-out set) and runs the confusion
// pass with it; the engine is dropped afterwards.
Status run_confusion(BenchReport& report, const std::string& language_dir,
                     const Profile& personal_profile, const NoteInputs& in) {
  // A copy, so the held-out items never reach the personal profile whose op counts run_bench
  // reports afterwards.
  Profile full_profile = personal_profile;
  full_profile.profile_id = "benchmark-full";
  learn_items(full_profile, in.split->heldout);
  TORV_ASSIGN(Engine full, engine_from(language_dir, full_profile));
  WordSet confusion = confusion_words(full, in.corpus->items);
  report.confusion_noise = confusion_pass(full, *in.lines, *in.entries, confusion);
  return {};
}

// Returns the text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t len = text::utf8_sequence_length(s.substr(pos));
    if (len == 0) {
      // Each bad byte gets its own U+FFFD, unlike text::lossy_utf8. Example: for E2 82 followed by
      // "a", the first two bytes form no full sequence and each is replaced, giving two U+FFFD
      // before "a".
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(s.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

// Returns the engine id up to its last ".": "drel-0.4".
std::string report_stem() {
  std::string_view id = engine::kEngineId;
  std::size_t dot = id.rfind('.');
  // An id with no dot is kept whole.
  return std::string(dot == std::string_view::npos ? id : id.substr(0, dot));
}

}  // namespace

Result<BenchReport> run_bench(const std::string& language_dir, const std::string& seed_path,
                              const std::string& notes_path, const BenchOverrides& overrides) {
  TORV_ASSIGN(std::string seed_text, read_text(seed_path));
  TORV_ASSIGN(json::Value seed, json::parse(seed_text));
  BenchCorpus corpus = read_bench_corpus(seed);
  BenchSplit split = split_bench_items(corpus.items);

  Profile profile = engine::new_profile("benchmark-baseline");
  // Set before the first engine is built, so the baseline and personal engines share the protected
  // terms.
  profile.protected_terms = corpus.protected_terms;
  TORV_ASSIGN(Engine baseline, engine_from(language_dir, profile));
  // The baseline holds its own copy of the profile, so the renaming and learning below reach only
  // the personal engine.
  profile.profile_id = "benchmark-personal";
  learn_items(profile, split.learning);
  TORV_ASSIGN(Engine personal, engine_from(language_dir, profile));
  // Overrides come after both builds and apply to each alike, so they cannot explain a gap between
  // the two.
  apply_overrides(baseline, overrides);
  apply_overrides(personal, overrides);

  BenchReport report;
  score_real_sets(report, baseline, personal, split);

  TORV_ASSIGN(std::string note, read_text(notes_path));
  WordSet entries = entry_words(corpus.observed_texts);
  std::vector<ProseLine> lines = prose_lines(note);
  report.false_correction = false_correction_pass(personal, lines, entries);
  NoteInputs inputs{&corpus, &split, &lines, &entries};
  TORV_TRY(run_confusion(report, language_dir, profile, inputs));

  std::vector<std::string> targets = noise_targets(note, corpus, entries, personal);
  // profile.op_counts now holds the counts learned from the learning half.
  report.synthetic = synthetic_runs(baseline, personal, targets, profile.op_counts);

  report.engine = std::string(engine::kEngineId);
  // Taken from the personal engine; every engine here loads the same language data.
  report.vocabulary_size = personal.vocab.words.size();
  report.learning_pairs = split.learning.size();
  report.learned_op_counts = profile.op_counts;
  report.learned_cost_factors = engine::cost_factors_from_counts(profile.op_counts);
  report.excluded_pairs = corpus.excluded_pairs;
  return report;
}

std::string report_path(const std::string& source_root) {
  return sys::join(source_root, "datasets/evaluation/" + report_stem() + "-report.json");
}

json::Value bench_summary(const BenchReport& report, const std::string& path, double elapsed_s) {
  json::Value summary = json::Value::object();
  const ConfusionNoise& c = report.confusion_noise;
  summary["confusion_noise"] = {{"changed", c.changed},
                                {"flagged", c.flagged},
                                {"occurrences", c.occurrences},
                                {"words", c.confusion_words}};
  // JSON has no NaN or infinity, so a non-finite value is written as null.
  summary["elapsed_s"] = std::isfinite(elapsed_s) ? json::Value(elapsed_s) : json::Value(nullptr);
  const FalseCorrection& f = report.false_correction;
  summary["false_correction"] = {
      {"changed", f.changed},
      {"rate", std::isfinite(f.rate) ? json::Value(f.rate) : json::Value(nullptr)},
      {"words", f.words}};
  summary["learning_set_personal"] = metrics_value(report.real_learning_set_personal);
  summary["real_heldout"] = {{"baseline", metrics_value(report.real_heldout_baseline)},
                             {"personal", metrics_value(report.real_heldout_personal)}};
  // The path may hold bytes that are not UTF-8, which a JSON string cannot carry.
  summary["report"] = lossy_utf8(path);
  summary["synthetic"] = synthetic_value(report.synthetic);
  return summary;
}

Result<json::Value> bench_command(const std::vector<std::string>&, const BenchLookups& lookups) {
  std::int64_t started = sys::monotonic_ns();
  std::optional<std::string> root = lookups.source_root();
  // Without a source root there is nowhere to find the data or to write the report.
  if (!root) return fail(kNeedsSourceFolder);
  std::string language_dir = sys::join(*root, "datasets/english");
  TORV_ASSIGN(std::string seed_path, lookups.seed_path());
  // The notes file sits one level above the source root.
  std::string notes_path = sys::join(*root, "../docs/RZ-0.01.md");
  TORV_ASSIGN(BenchReport report,
              run_bench(language_dir, seed_path, notes_path, lookups.overrides));

  std::string path = report_path(*root);
  TORV_ASSIGN(std::string body, bench_report_json(report));
  // Replaced whole, so a full disk or a crash midway leaves the previous report intact.
  auto written = sys::atomic_replace(path, path + ".tmp", report_body_with_newline(body), 0644);
  if (!written) return fail(written.error().error.message);

  std::int64_t ns = sys::monotonic_ns() - started;
  // Splitting into whole seconds and the rest keeps nanosecond detail that one large double
  // conversion could round away; 2,500,000,000 ns gives 2 + 0.5 = 2.5.
  double elapsed =
      static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
  return bench_summary(report, path, elapsed);
}

}  // namespace torv::drel::bench
