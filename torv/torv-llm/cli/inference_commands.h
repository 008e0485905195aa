#pragma once
// The commands that use the model API: `models` lists the account's models, `ask`
// normalises a message with the engine, sends it in the input packet and prints the answer.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/cli/command.h"

namespace torv::chatgpt::cli {

// Gives the failure text of an ask without words.
inline constexpr std::string_view kAskUsage =
    "usage: torv-chatgpt ask [--model SLUG] [--no-drel] <message>";

// Returns the argument after the first "--model", or none when it is absent or last.
std::optional<std::string> find_model_arg(const std::vector<std::string>& args);
// Returns the words of ask's message: option values and other "--" words left out.
std::vector<std::string> ask_message_words(const std::vector<std::string>& args);

// Prints the account's models, one "slug display name" line each.
Status run_models(const CommandContext& context);
// Runs `models` with the given HTTP client and clock.
Status run_models(const CommandContext& context, const Runtime& runtime);
// Answers the message of the arguments and prints the answer.
Status run_ask(const CommandContext& context);
// Runs `ask` with the given HTTP client and clock.
Status run_ask(const CommandContext& context, const Runtime& runtime);

}  // namespace torv::chatgpt::cli
