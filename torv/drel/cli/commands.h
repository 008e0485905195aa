#pragma once
// The drel command layer: matching the command word, the commands, and the entry that
// turns a command's result into output and an exit status.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

namespace torv::drel::cli {

// Holds what a command gives: a JSON value to print, or an error text (no trailing line break).
using CommandResult = Result<json::Value>;

// Holds what a command that writes its own result gives: the writer of its pretty JSON
// (false when the stream could not take it), or an error text.
using StreamedResult = Result<std::function<bool(std::ostream&)>>;

// Returns the usage text listing the command words.
const std::string& usage_text();

// Runs the command named by `args[0]`; `args` are the arguments after the program name.
CommandResult run_command(const std::vector<std::string>& args);

// Runs drel for the whole argument vector (program name first): prints the result as
// pretty JSON on `out`, or "error: ..." on `err`, and returns the exit status.
int drel_main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

// Normalises a text and reports each token's decision.
CommandResult analyse_command(const std::vector<std::string>& args);
// Normalises a text and gives a writer of the analysis that builds no JSON value.
StreamedResult analyse_streamed(const std::vector<std::string>& args);
// Lists the ranked candidates of one word in its context.
CommandResult rank_command(const std::vector<std::string>& args);
// Records one correction in the profile and saves it.
CommandResult feedback_command(const std::vector<std::string>& args);
// Summarises the profile.
CommandResult profile_command(const std::vector<std::string>& args);
// Builds a fresh profile from the seed lexicon and saves it.
CommandResult init_profile_command(const std::vector<std::string>& args);
// Runs the benchmark.
CommandResult bench_command(const std::vector<std::string>& args);

}  // namespace torv::drel::cli
