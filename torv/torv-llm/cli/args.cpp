/*
 * Holds the argument rules. Arguments are first checked for valid UTF-8, then the profile is
 * picked and its options are stripped before the command word is read. Every match is
 * whole-argument equality.
 */
#include "torv-llm/cli/args.h"

#include <algorithm>

#include "common/text.h"

namespace torv::chatgpt::cli {

namespace {
constexpr std::string_view kProfileOption = "--profile";
}  // namespace

Status check_arguments(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!text::is_valid_utf8(args[i])) {
      // Arguments are numbered from 1 in the message, so the first argument is "argument 1".
      return fail("argument " + std::to_string(i + 1) + " is not valid UTF-8");
    }
  }
  return {};
}

std::string select_profile_name(const std::vector<std::string>& args,
                                const std::optional<std::string>& env_profile) {
  auto first = std::find(args.begin(), args.end(), kProfileOption);
  // A "--profile" that is the last argument has no value and is ignored here. The choice then
  // falls to the environment, then to "default".
  if (first != args.end() && first + 1 != args.end()) return *(first + 1);
  return env_profile.value_or("default");
}

std::vector<std::string> remove_profile_options(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kProfileOption) {
      // Skipping one more index drops the value as well. A trailing "--profile" simply ends the
      // loop.
      ++i;  // its value goes with it
      continue;
    }
    rest.push_back(args[i]);
  }
  return rest;
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace torv::chatgpt::cli
