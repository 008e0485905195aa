// Measures candidate search per kind of token and the analysis of whole chat messages on
// the shipped English language data.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/profile/profile.h"

namespace {

namespace engine = torv::drel::engine;
namespace sys = torv::sys;

// Root of the torv tree under the checkout; TORV_SOURCE_ROOT must expand to a string literal at
// compile time.
const std::string kSource = std::string(TORV_SOURCE_ROOT) + "/torv";

// Parses the shipped profile; when the file is missing or does not parse, it returns a fresh
// "default" profile with six protected terms, so the benchmarks still run.
engine::Profile shipped_profile() {
  auto text = sys::read_file(kSource + "/datasets/personal-language/ulmere.json");
  if (text) {
    if (auto profile = engine::parse_profile(*text)) return std::move(profile).value();
  }
  engine::Profile profile = engine::new_profile("default");
  profile.protected_terms = {"TORV", "Lintforge", "Vexto", "Brimvale", "ChatGPT", "DREL"};
  return profile;
}

// The engine over the real data (index built in memory, no cache), or none without data.
std::unique_ptr<engine::Engine>& loaded() {
  // Function-local static that main fills before it registers any benchmark; eng() and tokens()
  // rely on that order.
  static std::unique_ptr<engine::Engine> e;
  return e;
}

const engine::Engine& eng() { return *loaded(); }

// True when any candidate was found first by edit distance at a cost no higher than the limit;
// each candidate's via list must be non-empty, since front() is read.
bool has_edit_candidate_within(const std::vector<engine::Candidate>& list, double cost) {
  for (const engine::Candidate& c : list) {
    if (c.via.front() == engine::kViaEditDistance && c.cost <= cost) return true;
  }
  return false;
}

// One token of each kind, picked from the data so that each really takes its path.
struct Tokens {
  // A field left empty means the data has no token of that kind, and run_candidates then skips its
  // benchmark.
  std::string frequent, rare, indexed, fallback, alias;
};

Tokens pick_tokens() {
  const engine::Engine& e = eng();
  const engine::Vocab& v = e.vocab;
  Tokens t;
  // Holds the highest count seen among words of at least 3 bytes; on ties the first such word is
  // kept.
  std::uint64_t top = 0;
  for (std::size_t id = 0; id < v.words.size(); ++id) {
    const std::string w(v.words[id]);
    if (w.size() >= 3 && v.freqs[id] > top) top = v.freqs[id], t.frequent = w;
    // The first word of 6 or more bytes whose count is positive but below the engine's rare_freq.
    if (t.rare.empty() && w.size() >= 6 && v.freqs[id] > 0 && v.freqs[id] < e.config.rare_freq) {
      t.rare = w;
    }
  }
  // Takes the first misspelling that candidate search corrects through the index within
  // fallback_cost; if none qualifies, indexed stays empty.
  for (const char* w : {"recieve", "becuase", "definately", "wierd", "untill", "tommorow"}) {
    // A word already in the vocabulary would take the known-word path, so it is skipped.
    if (engine::word_id(v, w)) continue;
    if (has_edit_candidate_within(engine::generate_candidates(e, w, std::nullopt, std::nullopt),
                                  e.fallback_cost)) {
      t.indexed = w;
      break;
    }
  }
  t.fallback = "xqzvbnmk";  // eight bytes: the widest window, nothing near in the index
  t.alias = "pls";
  return t;
}

const Tokens& tokens() {
  // Picked once on first use, which is after main has built the engine.
  static const Tokens t = pick_tokens();
  return t;
}

void run_candidates(benchmark::State& state, const std::string& token) {
  if (token.empty()) {
    state.SkipWithError("no token of this kind in the data");
    return;
  }
  // Labels over 20 bytes become their length, so the long run shows "5001 bytes".
  state.SetLabel(token.size() > 20 ? std::to_string(token.size()) + " bytes" : token);
  for (auto _ : state) {
    // Passes "<s>" and "</s>" as the two context arguments, where pick_tokens passed none.
    benchmark::DoNotOptimize(
        engine::generate_candidates(eng(), token, std::string("<s>"), std::string("</s>")));
  }
}

void BM_candidates_frequent(benchmark::State& s) { run_candidates(s, tokens().frequent); }
void BM_candidates_rare(benchmark::State& s) { run_candidates(s, tokens().rare); }
void BM_candidates_unknown_indexed(benchmark::State& s) { run_candidates(s, tokens().indexed); }
void BM_candidates_unknown_fallback(benchmark::State& s) { run_candidates(s, tokens().fallback); }
void BM_candidates_alias(benchmark::State& s) { run_candidates(s, tokens().alias); }
void BM_candidates_long_run(benchmark::State& s) {
  // One 's' followed by 5000 'o's, 5001 bytes in all.
  run_candidates(s, "s" + std::string(5000, 'o'));
}

const std::vector<std::string> kMessages = {
    "hey wat r u doing 2day? i think we shud meet tmrw",
    "pls send me the recieve form, i dont know were it is",
    "Thx for the info, I'll check it out and get back to u",
    "can you look at https://example.com/a_b and tell me if the code works",
    "gonna be late, the train is delayed again... sorry!!",
    "ok so basically the main problem is that the server keeps crashing when I upload big files",
    "My freind Zorblax said TORV was realy usefull for this kind of thing",
    "lemme know when ur free, we can talk abt the plan",
};

void BM_analyse_messages(benchmark::State& state) {
  std::size_t words = 0;
  // Counted once, outside timing; kIsIterationInvariantRate multiplies the count by the iterations
  // and divides by elapsed time, giving tokens per second.
  for (const std::string& m : kMessages) words += engine::segment_text(m).size();
  for (auto _ : state) {
    for (const std::string& m : kMessages) benchmark::DoNotOptimize(engine::analyse_text(eng(), m));
  }
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}

// One long message of misspelt words (vocabulary words of 5 to 12 bytes with two
// neighbouring letters swapped), as a pasted text meets the engine: its searches share
// the length copies and the index fence.
void BM_analyse_long_message(benchmark::State& state) {
  const engine::Vocab& v = eng().vocab;
  std::string message;
  std::size_t words = 0;
  // A stride of 53 samples ids across the whole vocabulary and stops at 1000 words or at its end.
  for (std::size_t id = 0; id < v.words.size() && words < 1000; id += 53) {
    std::string w(v.words[id]);
    // Only lowercase a–z words of 5 to 12 bytes are kept, so the middle swap below stays in range.
    if (w.size() < 5 || w.size() > 12 ||
        w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
      continue;
    }
    // Swaps the two middle bytes: "example" (7 bytes) swaps indices 3 and 4, giving "exapmle".
    std::swap(w[w.size() / 2], w[w.size() / 2 + 1]);
    // Only the first word goes without a leading space.
    message += (words++ ? " " : "") + w;
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine::analyse_text(eng(), message));
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = kSource + "/datasets/english";
  // The engine reads its tables from a language image, as a warm run does.
  char cache[] = "/tmp/analysis-bench-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place and returns null on failure, which ends the run
  // with status 1 before any data is read.
  if (::mkdtemp(cache) == nullptr) return 1;
  (void)engine::load_vocab(folder, std::string(cache));
  auto vocab = engine::load_vocab(folder, std::string(cache));
  // Missing language data is reported as a skip and exits 0, not as a failure.
  if (!vocab) {
    std::fprintf(stderr, "analysis_bench: skipped: no language data in %s (%s)\n", folder.c_str(),
                 vocab.error().c_str());
    return 0;
  }
  loaded() = std::make_unique<engine::Engine>(
      engine::build_engine(std::move(vocab).value(), shipped_profile(), std::nullopt));
  // Benchmarks are registered, and so run, in this order.
  const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
      {"candidates/frequent_known", BM_candidates_frequent},
      {"candidates/rare_known", BM_candidates_rare},
      {"candidates/unknown_indexed", BM_candidates_unknown_indexed},
      {"candidates/unknown_length_buckets", BM_candidates_unknown_fallback},
      {"candidates/alias_key", BM_candidates_alias},
      {"candidates/run_of_5001_letters", BM_candidates_long_run},
      {"analyse_text/chat_messages", BM_analyse_messages},
      {"analyse_text/long_misspelt_message", BM_analyse_long_message},
  };
  // The targets are medians, so every run is repeated and summarised.
  for (const auto& [name, fn] : runs) {
    // Only the aggregates over five repetitions are reported, not each repetition.
    benchmark::RegisterBenchmark(name, fn)->Repetitions(5)->ReportAggregatesOnly(true);
  }
  // Called after registration, so flags in argv such as a filter apply to these names.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the temporary folder together with the image written into it.
  std::system(("rm -rf '" + std::string(cache) + "'").c_str());
  return 0;
}
