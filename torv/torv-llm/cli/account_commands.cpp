#include "torv-llm/cli/account_commands.h"

#include <optional>

#include "torv-llm/chatgpt/signout.h"
#include "torv-llm/chatgpt/store.h"
#include "torv-llm/chatgpt/token.h"
#include "torv-llm/cli/args.h"

namespace torv::chatgpt::cli {

Status run_refresh(const CommandContext& context) { return run_refresh(context, Runtime{}); }

Status run_refresh(const CommandContext& context, const Runtime& runtime) {
  const std::string& dir = context.config.store.dir;
  TORV_ASSIGN(std::optional<Credentials> stored, load_credentials(dir));
  if (!stored) return fail("Not connected.");
  auto refreshed = refresh_credentials(context.config, dir, *stored, runtime);
  if (!refreshed) return fail(connector_error_text(std::move(refreshed).error()));
  std::int64_t left = saturating_sub(refreshed->expires_at, to_signed_secs(context.now()));
  context.out << "Refreshed; access token valid for " << left / 60 << " min.\n";
  return {};
}

Status run_disconnect(const CommandContext& context) { return run_disconnect(context, Runtime{}); }

Status run_disconnect(const CommandContext& context, const Runtime& runtime) {
  const StoreHandle& store = context.config.store;
  bool forget = has_flag(context.args, "--forget");
  TORV_ASSIGN(DisconnectOutcome outcome, sign_out(context.config, store, forget, runtime));
  if (!outcome.had_session) {
    context.out << "No active ChatGPT session on this device.\n";
  } else if (outcome.revoked) {
    context.out << "Disconnected. OpenAI confirmed the session was revoked and local tokens "
                   "were deleted.\n";
  } else {
    context.out << "Local tokens were deleted, but OpenAI did not confirm revocation.\n"
                << "To be sure, remove TORV under ChatGPT Settings > Connected apps.\n";
  }
  TORV_TRY(load_credentials(store.dir));
  return {};
}

}  // namespace torv::chatgpt::cli
