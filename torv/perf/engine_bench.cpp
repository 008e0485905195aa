// Measures the start of every run: loading the language data, building the deletion index,
// reading its cache, and the index lookups of candidate search.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/sys/fs.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/index/index_fence.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/language/vocab_index.h"

namespace {

namespace engine = torv::drel::engine;
namespace sys = torv::sys;

// Writes a synthetic language-data folder shaped like the real one: 70,000 words with
// Zipf-like counts, 232,000 word pairs, 81,000 context words and 274,000 context pairs.
void write_synthetic_data(const std::string& folder) {
  std::mt19937_64 rng(20240601);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::discrete_distribution<int> length({0, 1, 3, 8, 12, 14, 14, 13, 11, 9, 7, 4, 2, 1, 1});
  std::vector<std::string> words;
  std::string vocab;
  for (std::size_t rank = 1; words.size() < 70000; ++rank) {
    std::string w;
    for (int n = length(rng); n > 0; --n) w.push_back(static_cast<char>(letter(rng)));
    if (w.empty()) continue;
    words.push_back(w);
    vocab += w + "\t" + std::to_string(50000000 / rank) + "\n";
  }
  // Pair words are drawn with density 1/rank, as running text draws them.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto zipf = [&] {
    double rank = std::exp(unit(rng) * std::log(static_cast<double>(words.size())));
    return words[std::min(words.size() - 1, static_cast<std::size_t>(rank) - 1)];
  };
  auto pairs = [&](std::size_t n, bool starts) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      std::string a = (starts && i % 8 == 0) ? std::string("<s>") : zipf();
      out += a + " " + zipf() + "\t" + std::to_string(1 + i % 997) + "\n";
    }
    return out;
  };
  std::string unigrams = "</s>\t3000000\n";
  for (std::size_t i = 0; i < 81000; ++i)
    unigrams += words[i % words.size()] + "\t" + std::to_string(90000 / (i + 1) + 1) + "\n";
  (void)sys::write_file(sys::join(folder, "vocab.tsv"), vocab);
  (void)sys::write_file(sys::join(folder, "bigrams.tsv"), pairs(232000, false));
  (void)sys::write_file(sys::join(folder, "context_unigrams.tsv"), unigrams);
  (void)sys::write_file(sys::join(folder, "context_bigrams.tsv"), pairs(274000, true));
}

// A temporary folder, removed with its content at exit.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Returns the folder of the shipped language data, or of synthetic data when it is absent.
const std::string& data_folder() {
  static const std::string folder = [] {
    std::string real = std::string(TORV_SOURCE_ROOT) + "/torv/datasets/english";
    if (sys::exists(sys::join(real, "vocab.tsv"))) return real;
    static TempFolder synthetic;
    write_synthetic_data(synthetic.path);
    return synthetic.path;
  }();
  return folder;
}

const engine::Vocab& loaded_vocab() {
  static const engine::Vocab vocab = [] {
    auto v = engine::load_vocab(data_folder(), std::nullopt);
    if (!v) std::fprintf(stderr, "%s\n", v.error().c_str());
    return v ? std::move(v).value() : engine::Vocab{};
  }();
  return vocab;
}

// Parses the four files, as a run without a cache folder does.
void load_vocab(benchmark::State& state) {
  std::printf("language data: %s\n", data_folder().c_str());
  for (auto _ : state) {
    auto vocab = engine::load_vocab(data_folder(), std::nullopt);
    benchmark::DoNotOptimize(vocab);
  }
  state.counters["words"] = static_cast<double>(loaded_vocab().words.size());
}
BENCHMARK(load_vocab)->Unit(benchmark::kMillisecond);

// Reads and checks the four files, then maps their language image, as a warm run does.
void load_vocab_from_image(benchmark::State& state) {
  TempFolder cache;
  (void)engine::load_vocab(data_folder(), cache.path);  // writes the image
  for (auto _ : state) {
    auto vocab = engine::load_vocab(data_folder(), cache.path);
    benchmark::DoNotOptimize(vocab);
  }
}
BENCHMARK(load_vocab_from_image)->Unit(benchmark::kMillisecond);

void build_deletion_index(benchmark::State& state) {
  std::size_t entries = 0;
  for (auto _ : state) {
    engine::DeletionIndex index = engine::build_deletion_index(loaded_vocab());
    entries = index.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(build_deletion_index)->Unit(benchmark::kMillisecond);

void read_index_cache(benchmark::State& state) {
  TempFolder folder;
  const std::string& cache = folder.path;
  engine::Vocab vocab = loaded_vocab();
  engine::fill_deletion_index(vocab, cache);  // writes the cache file
  for (auto _ : state) {
    engine::fill_deletion_index(vocab, cache);
    benchmark::DoNotOptimize(vocab.deletion_index);
  }
  state.counters["bytes"] = static_cast<double>(vocab.deletion_index.records().size());
}
BENCHMARK(read_index_cache)->Unit(benchmark::kMillisecond);

void symspell_lookup(benchmark::State& state) {
  static const engine::DeletionIndex index = engine::build_deletion_index(loaded_vocab());
  const std::vector<std::string> tokens = {"teh",      "becuase",    "recieve", "pleese",
                                           "tommorow", "definately", "wat",     "helo"};
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& t : tokens) found += engine::symspell_lookup(index, t).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens.size()));
}
BENCHMARK(symspell_lookup)->Unit(benchmark::kMicrosecond);

// The same lookups through the fence a long analysis builds.
void symspell_lookup_fenced(benchmark::State& state) {
  static const engine::DeletionIndex index = engine::build_deletion_index(loaded_vocab());
  engine::IndexFence fence;
  const engine::IndexFence* ready = nullptr;
  while (!ready) ready = fence.ready(index);
  const std::vector<std::string> tokens = {"teh",      "becuase",    "recieve", "pleese",
                                           "tommorow", "definately", "wat",     "helo"};
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& t : tokens) found += engine::symspell_lookup(index, t, ready).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens.size()));
}
BENCHMARK(symspell_lookup_fenced)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
