#pragma once
// The account commands of torv-chatgpt that talk to the issuer: `connect
// [--no-browser] [--enable-plan]`, `refresh` and `disconnect [--forget]`.

#include <string>
#include <string_view>

#include "common/result.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/chatgpt/signin/signin.h"
#include "torv-llm/cli/command.h"

namespace torv::chatgpt::cli {

// Signs the profile in through the browser and prints the account and its plan usage.
Status run_connect(const CommandContext& context);
// Runs `connect` with the given issuer client, clocks, randomness and browser.
Status run_connect(const CommandContext& context, const SignInSeams& seams);
// Returns the failure text of `connect`: the sign-in's text and what to try next.
std::string connect_failure_hint(std::string_view profile, std::string_view error);

// Refreshes the stored tokens whatever their remaining lifetime and prints the new validity.
Status run_refresh(const CommandContext& context);
// Runs `refresh` with the given HTTP client and clocks.
Status run_refresh(const CommandContext& context, const Runtime& runtime);

// Revokes and deletes the stored tokens; `--forget` also clears the registration.
Status run_disconnect(const CommandContext& context);
// Runs `disconnect` with the given HTTP client and clocks.
Status run_disconnect(const CommandContext& context, const Runtime& runtime);

}  // namespace torv::chatgpt::cli
