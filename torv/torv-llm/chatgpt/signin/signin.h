#pragma once
// Browser sign-in of one profile: the OpenID Connect authorisation-code flow with PKCE
// (S256), state and nonce, and a loopback redirect. The first sign-in of a host also
// registers it: the issuer returns the issued client id with the callback.

#include <optional>
#include <ostream>
#include <string>

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/chatgpt/signin/browser.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

// What a successful sign-in achieved.
struct ConnectOutcome {
  std::string subject;
  std::optional<std::string> email;
  std::optional<std::string> name;
  bool plan_usage_on = false;      // the granted scopes allow plan usage
  bool newly_registered = false;   // the client id came with this callback
  bool show_plan_welcome = false;  // plan usage is on and its welcome was never shown
};

// The user's choices for one sign-in.
struct SignInOptions {
  bool enable_plan = false;  // ask the issuer for consent again
  bool no_browser = false;   // print the link instead of starting the opener
};

// What a sign-in talks to: the issuer, the clocks, randomness and the browser.
struct SignInSeams {
  Runtime runtime;
  RandomSource random = system_random;
  BrowserOpener opener;  // empty: the platform's opener program
};

// Signs the profile of `store` in through the browser and saves its tokens and
// registration; tells the user on `out` where to sign in. Fails with the user's text.
Result<ConnectOutcome> sign_in(const ClientConfig& config, const StoreHandle& store,
                               const SignInOptions& options, std::ostream& out,
                               const SignInSeams& seams = {});

}  // namespace torv::chatgpt
