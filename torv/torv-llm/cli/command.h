#pragma once
// What every torv-chatgpt command branch receives.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt::cli {

// Carries the settings, the arguments after the command word, the streams and the clock.
struct CommandContext {
  const ClientConfig& config;
  const std::vector<std::string>& args;
  std::ostream& out;
  std::ostream& err;
  std::function<std::uint64_t()> now = now_secs;
};

// Runs one command branch: prints its results and returns success or a failure text.
using CommandFn = Status (*)(const CommandContext& context);

}  // namespace torv::chatgpt::cli
