// Measures reading the shipped personal-language profile, which every run that uses a
// profile does before it can analyse.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "drel/engine/profile/profile.h"

namespace {

namespace engine = torv::drel::engine;

std::string shipped_profile() {
  std::ifstream in(std::string(TORV_SOURCE_ROOT) + "/torv/datasets/personal-language/ulmere.json",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parses the whole profile document into its record.
void parse_shipped_profile(benchmark::State& state) {
  const std::string text = shipped_profile();
  if (text.empty()) {
    state.SkipWithError("the shipped profile is missing");
    return;
  }
  for (auto _ : state) {
    auto profile = engine::parse_profile(text);
    if (!profile) {
      state.SkipWithError(profile.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(profile);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_shipped_profile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
