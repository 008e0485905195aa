// The commands that need the language data: analyse and rank.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/sys/process.h"
#include "common/text.h"
#include "drel/cli/commands.h"
#include "drel/cli/open.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/analysis/result_json.h"
#include "drel/engine/candidates/candidates.h"

namespace torv::drel::cli {

namespace {

constexpr const char* kAnalyseUsage = "usage: drel analyse <text>";
constexpr const char* kRankUsage = "usage: drel rank <word> [previous word|-] [next word|-]";

// Returns true when `s` holds nothing but Unicode white space (or nothing at all).
bool only_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = text::utf8_sequence_length(s.substr(i));
    if (len == 0 || !text::is_unicode_whitespace(text::decode_utf8(s.substr(i), len))) {
      return false;
    }
    i += len;
  }
  return true;
}

// Returns the words from position 1 on, joined with one space.
std::string joined_text(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) out.push_back(' ');
    out += args[i];
  }
  return out;
}

// Returns the neighbour word at `index`, lower-cased; none when absent or "-".
std::optional<std::string> neighbour(const std::vector<std::string>& args, size_t index) {
  if (index >= args.size()) return std::nullopt;
  std::string word = text::ascii_lower(args[index]);
  if (word == "-") return std::nullopt;
  return word;
}

// Returns the word as a JSON string, or null when absent.
json::Value optional_value(const std::optional<std::string>& word) {
  return word ? json::Value(*word) : json::Value(nullptr);
}

// Returns a view of the word, when present.
std::optional<std::string_view> view_of(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  return std::string_view(*word);
}

// Holds an analysis and how long it took.
struct TimedAnalysis {
  engine::Analysis analysis;
  std::uint64_t elapsed_ms = 0;
};

// Returns the analysis of the arguments' text, or the usage or engine error.
Result<TimedAnalysis> timed_analysis(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(kAnalyseUsage);
  std::string text = joined_text(args);
  if (only_white_space(text)) return fail(kAnalyseUsage);
  TORV_ASSIGN(engine::Engine engine, open_engine());
  std::int64_t started = sys::monotonic_ns();
  TimedAnalysis timed{engine::analyse_text(engine, text), 0};
  std::int64_t elapsed = sys::monotonic_ns() - started;
  timed.elapsed_ms = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed / 1000000);
  return timed;
}

}  // namespace

CommandResult analyse_command(const std::vector<std::string>& args) {
  TORV_ASSIGN(TimedAnalysis timed, timed_analysis(args));
  json::Value value = engine::analysis_value(timed.analysis);
  value["elapsed_ms"] = timed.elapsed_ms;
  return value;
}

StreamedResult analyse_streamed(const std::vector<std::string>& args) {
  TORV_ASSIGN(TimedAnalysis timed, timed_analysis(args));
  auto shared = std::make_shared<const TimedAnalysis>(std::move(timed));
  return std::function<bool(std::ostream&)>([shared](std::ostream& out) {
    json::PrettyStream stream(out);
    engine::write_analysis(stream, shared->analysis, shared->elapsed_ms);
    return stream.flush();
  });
}

CommandResult rank_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(kRankUsage);
  const std::string& word = args[1];
  std::optional<std::string> prev = neighbour(args, 2);
  std::optional<std::string> next = neighbour(args, 3);
  TORV_ASSIGN(engine::Engine engine, open_engine());
  std::vector<engine::Candidate> candidates =
      engine::generate_candidates(engine, word, view_of(prev), view_of(next));
  json::Value list = json::Value::array();
  for (const engine::Candidate& candidate : candidates) {
    list.push_back(engine::brief_candidate_value(candidate));
  }
  json::Value value = json::Value::object();
  value["candidates"] = std::move(list);
  value["next"] = optional_value(next);
  value["prev"] = optional_value(prev);
  value["word"] = word;
  return value;
}

}  // namespace torv::drel::cli
