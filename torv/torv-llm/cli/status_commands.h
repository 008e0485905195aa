#pragma once
// The two commands that only read the credential store: `status` and `profiles`.

#include <cstdint>
#include <ostream>
#include <string>

#include "common/result.h"
#include "torv-llm/cli/command.h"

namespace torv::chatgpt::cli {

// Prints the profile's connection state and its folder; may create host.json.
Status run_status(const CommandContext& context);
// Prints one line per profile under `root`; may create host.json of unconnected ones.
Status run_profiles(const std::string& root, std::ostream& out);
// Returns the access-token state shown by `status` for `expires_at` at time `now`.
std::string token_validity(std::int64_t expires_at, std::uint64_t now);

}  // namespace torv::chatgpt::cli
