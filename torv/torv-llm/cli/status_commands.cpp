/*
 * Implements the status and profiles commands, both of which read only local state. Status loads
 * the host record, then the credentials. With credentials it prints the account, client, token
 * lifetime and whether the plan scope was granted; without them it says whether a registration is
 * kept. Profiles lists "default" when the root itself holds host.json or credentials.json,
 * followed by the named profiles in sorted order, each with a one-line state.
 */
#include "torv-llm/cli/status_commands.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/sys/fs.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt::cli {

namespace {

constexpr std::string_view kPlanScopeLine = "Using ChatGPT plan. Manage usage: ";

void print_connected(const CommandContext& context, const Credentials& credentials) {
  std::ostream& out = context.out;
  out << "Profile '" << context.config.store.profile << "': connected as "
      << credentials.email.value_or("?") << " (account " << credentials.subject << ")\n";
  out << "Client: " << credentials.client_id << "   Host: " << credentials.ext_agent_host_id
      << "\n";
  out << "Access token: " << token_validity(credentials.expires_at, context.now()) << "\n";
  if (has_direct_scope(credentials.scopes)) {
    out << kPlanScopeLine << USAGE_PAGE_URL << "\n";
  } else {
    out << "ChatGPT plan usage: not enabled (`connect --enable-plan`)\n";
  }
}

// Returns the listing's status text of one profile.
Result<std::string> profile_state(const StoreHandle& store) {
  TORV_ASSIGN(std::optional<Credentials> credentials, load_credentials(store.dir));
  if (credentials) {
    std::string state = "connected as " + credentials->email.value_or("?");
    state += has_direct_scope(credentials->scopes) ? " · Using ChatGPT plan" : " · plan usage off";
    return state;
  }
  // Without credentials, the host record's client_id decides between the two "not connected"
  // texts.
  TORV_ASSIGN(HostRecord host, load_or_create_host(store));
  return std::string(host.client_id ? "not connected (registration kept)" : "not connected");
}

}  // namespace

std::string token_validity(std::int64_t expires_at, std::uint64_t now) {
  // Compared as unsigned so that no stored value can overflow the difference.
  if (expires_at > 0 && static_cast<std::uint64_t>(expires_at) > now) {
    return "valid for " + std::to_string((static_cast<std::uint64_t>(expires_at) - now) / 60) +
           " min";
  }
  return "expired (will refresh on next use)";
}

Status run_status(const CommandContext& context) {
  const StoreHandle& store = context.config.store;
  TORV_ASSIGN(HostRecord host, load_or_create_host(store));
  TORV_ASSIGN(std::optional<Credentials> credentials, load_credentials(store.dir));
  if (credentials) {
    print_connected(context, *credentials);
  } else {
    context.out << "Profile '" << store.profile << "': not connected. "
                << (host.client_id ? "(registration kept; `connect` will reuse it)"
                                   : "Run `torv-chatgpt --profile <name> connect`.")
                << "\n";
  }
  context.out << "Storage: " << store.dir << "\n";
  return {};
}

Status run_profiles(const std::string& root, std::ostream& out) {
  std::vector<std::string> names;
  // The root itself counts as the "default" profile when it holds a host or credentials file.
  if (sys::exists(sys::join(root, "host.json")) ||
      sys::exists(sys::join(root, "credentials.json"))) {
    names.push_back("default");
  }
  std::vector<std::string> found = profile_names(root);
  // Only the named profiles are sorted, so "default" stays first.
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
  if (names.empty()) {
    out << "No TORV ChatGPT profiles on this device yet. Run `torv-chatgpt --profile <name> "
           "connect`.\n";
    return {};
  }
  for (const std::string& name : names) {
    // A failure to build a store handle or read a state stops the listing and fails the command,
    // after the earlier lines have been printed.
    TORV_ASSIGN(StoreHandle store, make_store_handle(root, name));
    TORV_ASSIGN(std::string state, profile_state(store));
    std::string padded = name;
    // Names shorter than 20 bytes are padded to 20. Longer names push the state out of the column.
    if (padded.size() < 20) padded.resize(20, ' ');
    out << padded << " " << state << "\n";
  }
  return {};
}

}  // namespace torv::chatgpt::cli
