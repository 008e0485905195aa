#pragma once
// Argument rules of torv-chatgpt: the profile name, the removal of the profile
// options and the flag test. Every option matches a whole argument, byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace torv::chatgpt::cli {

// Gives the failure text for an unknown or missing command.
inline constexpr std::string_view kUsage =
    "usage: torv-chatgpt [--profile NAME] connect [--no-browser] [--enable-plan] | status | "
    "models | ask [--model SLUG] [--no-drel] <message> | refresh | disconnect [--forget] | "
    "profiles";

// Fails when an argument is not valid UTF-8, so that no command runs on it.
Status check_arguments(const std::vector<std::string>& args);
// Returns the value after the first "--profile", else `env_profile`, else "default".
std::string select_profile_name(const std::vector<std::string>& args,
                                const std::optional<std::string>& env_profile);
// Returns `args` without any "--profile" and the argument after it.
std::vector<std::string> remove_profile_options(const std::vector<std::string>& args);
// Returns true when an argument equals `flag`.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

}  // namespace torv::chatgpt::cli
