#include "drel/cli/commands.h"

#include <optional>
#include <utility>

#include "common/json/writer.h"
#include "common/text.h"
#include "drel/bench/driver.h"
#include "drel/cli/lookup.h"

namespace torv::drel::cli {

namespace {

using Command = CommandResult (*)(const std::vector<std::string>&);

// Returns the command for a command word, compared whole and case-sensitively.
Command find_command(const std::string& word) {
  static const std::pair<const char*, Command> kCommands[] = {
      {"analyse", analyse_command}, {"analyze", analyse_command},
      {"rank", rank_command},       {"feedback", feedback_command},
      {"profile", profile_command}, {"init-profile", init_profile_command},
      {"bench", bench_command},
  };
  for (const auto& [name, command] : kCommands) {
    if (word == name) return command;
  }
  return nullptr;
}

// Returns true for the command words whose results are written as they are built.
bool streams_its_result(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "analyse" || args[0] == "analyze");
}

// Writes `text` and flushes; returns false when the stream could not take it.
bool write_all(std::ostream& stream, const std::string& text) {
  stream << text;
  stream.flush();
  return static_cast<bool>(stream);
}

// Returns an error text when some argument is not valid UTF-8 text.
std::optional<std::string> invalid_argument(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!text::is_valid_utf8(args[i])) {
      return "argument " + std::to_string(i + 1) + " is not valid UTF-8 text";
    }
  }
  return std::nullopt;
}

}  // namespace

const std::string& usage_text() {
  static const std::string kUsage =
      "commands: analyse <text> | rank <word> [prev] [next] | feedback <observed> <intended> "
      "| profile | init-profile | bench";
  return kUsage;
}

CommandResult run_command(const std::vector<std::string>& args) {
  if (args.empty()) return fail(usage_text());
  Command command = find_command(args[0]);
  if (command == nullptr) return fail(usage_text());
  return command(args);
}

CommandResult bench_command(const std::vector<std::string>& args) {
  // The benchmark's overrides are read from the environment here, once.
  return bench::bench_command(
      args, bench::BenchLookups{find_source_root, seed_lexicon_path, bench::overrides_from_env()});
}

int drel_main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  if (!argv.empty()) args.assign(argv.begin() + 1, argv.end());
  auto bad = invalid_argument(args);
  if (!bad && streams_its_result(args)) {
    StreamedResult streamed = analyse_streamed(args);
    if (!streamed) {
      write_all(err, "error: " + streamed.error() + "\n");
      return 1;
    }
    if (!(*streamed)(out) || !write_all(out, "\n")) {
      write_all(err, "error: could not write the result to standard output\n");
      return 1;
    }
    return 0;
  }
  CommandResult result = bad ? CommandResult(fail(*bad)) : run_command(args);
  if (!result) {
    write_all(err, "error: " + result.error() + "\n");
    return 1;
  }
  if (!write_all(out, json::write_pretty(*result) + "\n")) {
    write_all(err, "error: could not write the result to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace torv::drel::cli
