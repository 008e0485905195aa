#pragma once
// The benchmark run: three engines (baseline, personal, full) built from the seed
// lexicon, scored on the owner's pairs, on the design note and on synthetic noise; and
// the `bench` command that writes the report and returns the summary.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "drel/bench/overrides.h"
#include "drel/bench/report.h"

namespace torv::drel::bench {

// Where the benchmark's inputs live; the command layer supplies its own lookups.
struct BenchLookups {
  std::function<std::optional<std::string>()> source_root;  // the source folder, if any
  std::function<Result<std::string>()> seed_path;           // the seed lexicon's path
  BenchOverrides overrides;  // the scoring settings to change, as the command layer read them
};

// Holds the error text of a run without a source folder.
inline constexpr const char* kNeedsSourceFolder =
    "this command needs the TORV source folder: run it inside `torv/` or set DREL_HOME";

// Runs every phase of the benchmark on the language data, seed lexicon and design note,
// with `overrides` applied to the baseline and personal engines.
Result<BenchReport> run_bench(const std::string& language_dir, const std::string& seed_path,
                              const std::string& notes_path,
                              const BenchOverrides& overrides = BenchOverrides{});

// Returns the report's path below `source_root`: datasets/evaluation/drel-0.4-report.json.
std::string report_path(const std::string& source_root);

// Returns the summary printed after a run that took `elapsed_s` seconds.
json::Value bench_summary(const BenchReport& report, const std::string& report_path,
                          double elapsed_s);

// Runs the benchmark, writes the report file and returns the summary; `args` are ignored.
Result<json::Value> bench_command(const std::vector<std::string>& args,
                                  const BenchLookups& lookups);

}  // namespace torv::drel::bench
