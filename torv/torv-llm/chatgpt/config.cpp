/*
 * Builds the client configuration from environment overrides and renders each ConnectorError kind
 * as user-facing text. issuer_from_env and api_base_from_env use the environment value when
 * env_value returns one, and the built-in default otherwise. make_client_config moves the issuer,
 * API base and store into a ClientConfig, leaving its other fields at their defaults.
 * connector_error_message visits the error's payload with Display, which appends one message per
 * kind to the caller's string.
 */
#include "torv-llm/chatgpt/config.h"

#include <utility>

#include "common/sys/env.h"

namespace torv::chatgpt {

namespace {

std::string env_or(const char* name, std::string_view fallback) {
  if (auto v = sys::env_value(name)) return *v;
  return std::string(fallback);
}

// Writes each kind's display text; a visitor keeps the table in one place.
struct Display {
  // A reference to the caller's string; each handler appends to it, so text already there is kept.
  std::string& out;

  void operator()(const ConnectorError::NotConnected& e) const {
    out += "Not connected: " + e.detail + ". Sign in with `torv connect`.";
  }
  void operator()(const ConnectorError::PlanNotEnabled&) const {
    out +=
        "You're signed in, but ChatGPT plan usage wasn't allowed. Run `torv connect "
        "--enable-plan` to enable it.";
  }
  void operator()(const ConnectorError::AccountNotUsable& e) const {
    out += "This ChatGPT account can't be used here: " + e.detail;
  }
  void operator()(const ConnectorError::UsageLimit& e) const {
    out += "ChatGPT plan usage limit reached. Manage usage: ";
    out += e.usage_page;
    // The request id is appended only when the error carries one.
    if (e.request_id) out += " (request " + *e.request_id + ")";
  }
  void operator()(const ConnectorError::Unavailable& e) const {
    out += "ChatGPT is temporarily unavailable (" + e.code + "). Try again shortly.";
  }
  void operator()(const ConnectorError::UnsupportedField& e) const {
    // A missing param is shown as "?".
    out += "Unsupported request field " + e.param.value_or("?") + ": " + e.message;
  }
  void operator()(const ConnectorError::Configuration& e) const {
    out += "Connector configuration problem (" + e.code + "): " + e.message;
  }
  void operator()(const ConnectorError::StoppedEarly& e) const {
    out += "The answer stopped early: " + e.reason;
  }
  void operator()(const ConnectorError::Network& e) const { out += "Network error: " + e.detail; }
  void operator()(const ConnectorError::Unexpected& e) const {
    out += "Unexpected response: " + e.detail;
  }
};

}  // namespace

std::string issuer_from_env() { return env_or("TORV_CHATGPT_ISSUER", DEFAULT_ISSUER); }

std::string api_base_from_env() { return env_or("TORV_CHATGPT_API_BASE", DEFAULT_API_BASE); }

ClientConfig make_client_config(std::string issuer, std::string api_base, StoreHandle store) {
  ClientConfig config;
  config.issuer = std::move(issuer);
  config.api_base = std::move(api_base);
  config.store = std::move(store);
  return config;
}

void connector_error_message(const ConnectorError& error, std::string& sink) {
  // std::visit needs a matching Display handler for every alternative of the payload, so a new
  // kind without one fails to compile.
  std::visit(Display{sink}, error.payload());
}

// Takes the error by value and returns only the rendered text.
std::string connector_error_text(ConnectorError error) {
  std::string text;
  connector_error_message(error, text);
  return text;
}

}  // namespace torv::chatgpt
