/*
 * Implements the connect, refresh and disconnect commands. Each entry that takes only a context
 * builds default seams or a default runtime and forwards to the overload that takes them, so tests
 * can supply their own. Connect prints what will be asked, passes its two flags to sign_in, and on
 * success prints the account and one of three plan states. Refresh and disconnect both work on the
 * credentials stored in the profile's folder: refresh fails with "Not connected." when none are
 * stored, and disconnect reports one of three outcomes of sign_out.
 */
#include "torv-llm/cli/account_commands.h"

#include <optional>

#include "torv-llm/chatgpt/issuer/signout.h"
#include "torv-llm/chatgpt/issuer/token.h"
#include "torv-llm/chatgpt/store/store.h"
#include "torv-llm/cli/args.h"

namespace torv::chatgpt::cli {

namespace {

#ifdef __APPLE__
// Connect's preamble names the device the tokens stay on; the wording is chosen at compile time.
constexpr std::string_view kWhereTokensStay = "this Mac";
#else
constexpr std::string_view kWhereTokensStay = "this computer";
#endif

// Chooses one of three endings. The first-time plan welcome takes precedence over plan_usage_on,
// and with neither set the user is told how to enable plan usage later. A missing name or email
// prints placeholder text instead.
void print_connected(const ConnectOutcome& outcome, std::ostream& out) {
  out << "\nConnected: " << outcome.name.value_or("ChatGPT account") << " ("
      << outcome.email.value_or("no email shared") << ")\n";
  if (outcome.show_plan_welcome) {
    out << "\nYou're using your ChatGPT plan\n"
        << "TORV's AI requests will count toward your ChatGPT plan's usage. Manage usage: "
        << USAGE_PAGE_URL << "\n"
        << "[Got it]\n";
  } else if (outcome.plan_usage_on) {
    out << "Using ChatGPT plan. Manage usage: " << USAGE_PAGE_URL << "\n";
  } else {
    out << "Signed in, but ChatGPT plan usage was not allowed, so TORV can't use your plan for "
           "AI.\n"
        << "To enable it later: torv-chatgpt connect --enable-plan\n";
  }
}

}  // namespace

// Appends a next step that names the profile. For example, profile "work" yields the command
// `torv-chatgpt --profile work disconnect --forget`.
std::string connect_failure_hint(std::string_view profile, std::string_view error) {
  return std::string(error) +
         "\nIf OpenAI's page showed an error (for example a workspace error), choose your "
         "personal workspace, or run `torv-chatgpt --profile " +
         std::string(profile) + " disconnect --forget` and connect again.";
}

Status run_connect(const CommandContext& context) { return run_connect(context, SignInSeams{}); }

Status run_connect(const CommandContext& context, const SignInSeams& seams) {
  const ClientConfig& config = context.config;
  std::ostream& out = context.out;
  out << "Continue with ChatGPT   (TORV profile: " << config.store.profile << ")\n"
      << "TORV will ask ChatGPT for your name, email and permission to use your ChatGPT plan.\n"
      << "Your password goes only to OpenAI's page in your browser. Tokens stay on "
      << kWhereTokensStay << ".\n\n";
  // SignInOptions is filled by position: --enable-plan first, then --no-browser. Reordering its
  // fields would swap the two flags.
  SignInOptions options{has_flag(context.args, "--enable-plan"),
                        has_flag(context.args, "--no-browser")};
  auto outcome = sign_in(config, config.store, options, out, seams);
  if (!outcome) return fail(connect_failure_hint(config.store.profile, outcome.error()));
  print_connected(*outcome, out);
  return {};
}

Status run_refresh(const CommandContext& context) { return run_refresh(context, Runtime{}); }

Status run_refresh(const CommandContext& context, const Runtime& runtime) {
  const std::string& dir = context.config.store.dir;
  TORV_ASSIGN(std::optional<Credentials> stored, load_credentials(dir));
  if (!stored) return fail("Not connected.");
  auto refreshed = refresh_credentials(context.config, dir, *stored, runtime);
  if (!refreshed) return fail(connector_error_text(std::move(refreshed).error()));
  // The minutes are cut down by integer division, so 3599 seconds left prints as 59 min.
  std::int64_t left = saturating_sub(refreshed->expires_at, to_signed_secs(context.now()));
  context.out << "Refreshed; access token valid for " << left / 60 << " min.\n";
  return {};
}

Status run_disconnect(const CommandContext& context) { return run_disconnect(context, Runtime{}); }

Status run_disconnect(const CommandContext& context, const Runtime& runtime) {
  const StoreHandle& store = context.config.store;
  bool forget = has_flag(context.args, "--forget");
  // The --forget flag goes to sign_out. If sign_out fails, the command ends before anything is
  // printed.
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
  // After the report, the credentials are loaded once more. Only a failure of that load is passed
  // on; the loaded value is dropped.
  TORV_TRY(load_credentials(store.dir));
  return {};
}

}  // namespace torv::chatgpt::cli
