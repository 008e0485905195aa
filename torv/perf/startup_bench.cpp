// Measures what a run with an empty cache folder does before it can analyse: parse the
// language files and write their image, then build the deletion index into its cache file.
// Each iteration starts from a fresh folder, as a first run does.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/sys/fs.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/language/vocab_index.h"

namespace {

namespace engine = torv::drel::engine;

// A fresh temporary folder, removed with its content when destroyed.
struct FreshFolder {
  std::string path;
  FreshFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "startup-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~FreshFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string data_folder() { return std::string(TORV_SOURCE_ROOT) + "/torv/datasets/english"; }

// Parses the four files, writes their language image and reads it back.
void load_vocab_into_empty_cache(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FreshFolder> cache(std::in_place);
    state.ResumeTiming();
    auto vocab = engine::load_vocab(data_folder(), cache->path);
    if (!vocab) state.SkipWithError(vocab.error().c_str());
    benchmark::DoNotOptimize(vocab);
    state.PauseTiming();
    cache.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(load_vocab_into_empty_cache)->Unit(benchmark::kMillisecond);

// Parses the four files into tables read in place, as a run without a cache folder does.
void load_vocab_without_cache(benchmark::State& state) {
  for (auto _ : state) {
    auto vocab = engine::load_vocab(data_folder(), std::nullopt);
    if (!vocab) state.SkipWithError(vocab.error().c_str());
    benchmark::DoNotOptimize(vocab);
  }
}
BENCHMARK(load_vocab_without_cache)->Unit(benchmark::kMillisecond);

// Builds the deletion index straight into its cache file.
void build_index_into_empty_cache(benchmark::State& state) {
  auto loaded = engine::load_vocab(data_folder(), std::nullopt);
  if (!loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FreshFolder> cache(std::in_place);
    engine::Vocab vocab = *loaded;
    state.ResumeTiming();
    engine::fill_deletion_index(vocab, cache->path);
    bytes = vocab.deletion_index.records().size();
    state.PauseTiming();
    vocab = engine::Vocab{};
    cache.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(build_index_into_empty_cache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
