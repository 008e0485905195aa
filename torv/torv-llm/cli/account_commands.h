#pragma once
// The account commands of torv-chatgpt that talk to the issuer: `refresh` and
// `disconnect [--forget]`.

#include "common/result.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/cli/command.h"

namespace torv::chatgpt::cli {

// Refreshes the stored tokens whatever their remaining lifetime and prints the new validity.
Status run_refresh(const CommandContext& context);
// Runs `refresh` with the given HTTP client and clocks.
Status run_refresh(const CommandContext& context, const Runtime& runtime);

// Revokes and deletes the stored tokens; `--forget` also clears the registration.
Status run_disconnect(const CommandContext& context);
// Runs `disconnect` with the given HTTP client and clocks.
Status run_disconnect(const CommandContext& context, const Runtime& runtime);

}  // namespace torv::chatgpt::cli
