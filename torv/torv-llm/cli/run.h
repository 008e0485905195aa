#pragma once
// The command layer of torv-chatgpt: settles the profile, builds the settings once
// and hands the command to its branch.

#include <ostream>
#include <string>
#include <vector>

#include "common/result.h"
#include "torv-llm/cli/command.h"

namespace torv::chatgpt::cli {

// Runs one command; prints a failure as "error: {}" and returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Runs one command and returns success or its failure text.
Status run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Hands `command` to its branch; an unknown command fails with the usage text.
Status dispatch(const std::string& command, const CommandContext& context);

}  // namespace torv::chatgpt::cli
