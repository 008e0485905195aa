/*
 * Turns the raw argument list into one command run. The arguments are checked, the profile is
 * chosen from --profile or TORV_PROFILE, the profile options are stripped, and the first remaining
 * word selects the branch. "profiles" is handled before any store handle or config is built, since
 * it covers every profile rather than one. Other commands get a context whose arguments exclude
 * the command word.
 */
#include "torv-llm/cli/run.h"

#include <optional>
#include <string_view>

#include "common/sys/env.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/store/store.h"
#include "torv-llm/cli/account_commands.h"
#include "torv-llm/cli/args.h"
#include "torv-llm/cli/inference_commands.h"
#include "torv-llm/cli/status_commands.h"

namespace torv::chatgpt::cli {

namespace {

// A command word and its branch.
struct CommandEntry {
  std::string_view name;
  CommandFn branch;
};

// The lookup is a linear scan by exact name. "profiles" is absent because run_command handles it
// first.
constexpr CommandEntry kCommands[] = {
    {"ask", run_ask},         {"status", run_status},   {"models", run_models},
    {"connect", run_connect}, {"refresh", run_refresh}, {"disconnect", run_disconnect},
};

}  // namespace

Status dispatch(const std::string& command, const CommandContext& context) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == command) return entry.branch(context);
  }
  return fail(std::string(kUsage));
}

Status run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TORV_TRY(check_arguments(args));
  std::string profile = select_profile_name(args, sys::env_value("TORV_PROFILE"));
  std::vector<std::string> rest = remove_profile_options(args);
  // With no arguments left, the command is empty; it matches no entry and fails with the usage
  // text.
  std::string command = rest.empty() ? std::string() : rest.front();
  if (command == "profiles") return run_profiles(store_root(), out);

  std::string issuer = issuer_from_env();
  std::string api_base = api_base_from_env();
  std::string root = store_root();
  TORV_ASSIGN(StoreHandle store, make_store_handle(std::move(root), std::move(profile)));
  ClientConfig config =
      make_client_config(std::move(issuer), std::move(api_base), std::move(store));
  // Drops the command word; the empty check guards begin() + 1.
  std::vector<std::string> after(rest.empty() ? rest.end() : rest.begin() + 1, rest.end());
  CommandContext context{config, after, out, err};
  return dispatch(command, context);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Status status = run_command(args, out, err);
  if (status) return 0;
  // Out is flushed before the error is written to err, so earlier output appears first.
  out.flush();
  err << "error: " << status.error() << "\n";
  return 1;
}

}  // namespace torv::chatgpt::cli
