/*
 * Implements the models and ask commands. Ask gathers the message words by dropping option values
 * and other "--" words, joins them with single spaces, and rejects a message made only of Unicode
 * whitespace. With --no-drel it sends the message as one user message. Otherwise it builds an
 * engine from the DREL data home and the profile's personal profile, and turns the message into an
 * input packet. The answer goes to out, while the normalised text and the model attribution go to
 * err, so out holds only the answer.
 */
#include "torv-llm/cli/inference_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "common/sys/fs.h"
#include "common/text.h"
#include "drel/engine/analysis/analysis.h"
#include "drel/engine/engine.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/vocab.h"
#include "torv-llm/chatgpt/api/models.h"
#include "torv-llm/chatgpt/api/responses.h"
#include "torv-llm/cli/args.h"
#include "torv-llm/provider/data_home.h"
#include "torv-llm/provider/input_packet.h"

namespace torv::chatgpt::cli {

namespace {

// The slug column's width is counted in characters, not bytes, so non-ASCII slugs line up.
constexpr std::size_t kSlugWidth = 30;

// These options take the next argument as their value. "--profile" is listed here even though
// run_command removes it before commands see the arguments.
bool is_value_option(const std::string& arg) { return arg == "--model" || arg == "--profile"; }

// Returns the number of characters of a UTF-8 text (bytes that start no character are counted too).
std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  // Counts each byte that is not a continuation byte (10xxxxxx). For example, "é" is two bytes and
  // counts as 1.
  for (unsigned char c : s) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool is_blank(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = text::utf8_sequence_length(s);
    // An ill-formed sequence (length 0) makes the text count as non-blank, so it is sent rather
    // than rejected. An empty text counts as blank.
    if (len == 0 || !text::is_unicode_whitespace(text::decode_utf8(s, len))) return false;
    s.remove_prefix(len);
  }
  return true;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string message;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) message += ' ';
    message += words[i];
  }
  return message;
}

// Normalises `message` with the engine and returns the request carrying its packet.
Result<ProviderRequest> packet_request(const CommandContext& context, const std::string& message) {
  auto home = provider::find_data_home();
  if (!home) return fail("DREL data not found; set DREL_HOME or use --no-drel");
  // The environment's cache folder is read once and serves the language image and the index.
  const std::optional<std::string> cache_folder = drel::engine::deletion_cache_folder();
  TORV_ASSIGN(drel::engine::Vocab vocab,
              drel::engine::load_vocab(sys::join(*home, "datasets/english"), cache_folder));
  TORV_ASSIGN(drel::engine::Profile profile,
              provider::load_personal_profile(*home, context.config.store.profile));
  drel::engine::Engine engine =
      drel::engine::build_engine(std::move(vocab), std::move(profile), cache_folder);
  drel::engine::Analysis analysis = drel::engine::analyse_text(engine, message);
  // The normalised text goes to err, which keeps out for the answer alone.
  context.err << "DREL: " << analysis.normalised_input << "\n";
  return provider::build_input_packet(analysis);
}

}  // namespace

std::optional<std::string> find_model_arg(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--model") continue;
    // Only the first --model counts. If it is the last argument, the result is none and no model
    // is set on the request.
    if (i + 1 < args.size()) return args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> ask_message_words(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_value_option(args[i])) {
      // For example, {"--model", "x", "hi", "--no-drel"} yields the single word "hi".
      ++i;  // its value is no word
      continue;
    }
    if (args[i].size() >= 2 && args[i].compare(0, 2, "--") == 0) continue;
    words.push_back(args[i]);
  }
  return words;
}

Status run_models(const CommandContext& context) { return run_models(context, Runtime{}); }

Status run_models(const CommandContext& context, const Runtime& runtime) {
  auto models = list_models(context.config, runtime);
  if (!models) return fail(connector_error_text(std::move(models).error()));
  for (const ModelInfo& model : *models) {
    std::string line = model.slug;
    std::size_t width = char_count(line);
    // A slug of 30 or more characters gets no padding, only the single space before the display
    // name.
    if (width < kSlugWidth) line.append(kSlugWidth - width, ' ');
    line += ' ';
    line += model.display_name;
    context.out << line << "\n";
  }
  return {};
}

Status run_ask(const CommandContext& context) { return run_ask(context, Runtime{}); }

Status run_ask(const CommandContext& context, const Runtime& runtime) {
  std::string message = join_words(ask_message_words(context.args));
  // A message of only spaces, or one with no words at all, fails with the ask usage text.
  if (is_blank(message)) return fail(std::string(kAskUsage));
  ProviderRequest request;
  if (has_flag(context.args, "--no-drel")) {
    request.messages.push_back({message, Role::User});
  } else {
    auto packet = packet_request(context, message);
    if (!packet) return fail(packet.error());
    // The packet's request replaces the default one. The model is set afterwards so that it
    // applies in both branches.
    request = std::move(packet).value();
  }
  request.model = find_model_arg(context.args);

  auto answered = respond(context.config, request, runtime);
  if (!answered) {
    ConnectorError error = std::move(answered).error();
    bool usage_limit = error.kind() == ConnectorError::Kind::UsageLimit;
    std::string text = connector_error_text(std::move(error));
    // A usage-limit failure gets an extra line. Its kind is read before the error is moved into
    // the text.
    if (usage_limit) text += "\n[Manage usage]";
    return fail(text);
  }
  context.out << answered->answer << "\n";
  // Flushing out before writing to err keeps the answer ahead of the attribution when both streams
  // share a terminal.
  context.out.flush();
  context.err << "\n— " << answered->model
              << " via ChatGPT · Using ChatGPT plan · Manage usage: " << USAGE_PAGE_URL << "\n";
  return {};
}

}  // namespace torv::chatgpt::cli
