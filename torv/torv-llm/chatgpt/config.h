#pragma once
// The connector's settings record, the built-in addresses of the outside service and
// the one error type of token use, model listing and inference.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace torv::chatgpt {

// Names the outside sign-in issuer: an HTTPS origin without a path.
inline constexpr std::string_view DEFAULT_ISSUER = "https://auth.openai.com";
// Names the outside model API; also the `resource` of every sign-in and refresh request.
inline constexpr std::string_view DEFAULT_API_BASE = "https://api.openai.com/v1";
// Holds the usage page's text: one array for the whole program, so every copy of the
// address points at the same bytes even where a compiler keeps a literal per source file.
inline constexpr char kUsagePageText[] = "https://chatgpt.com/settings/usage";
// Names the outside service's usage-settings page, shown after "Manage usage: ".
inline constexpr std::string_view USAGE_PAGE_URL{kUsagePageText, sizeof kUsagePageText - 1};

// Locates one profile's files; built once per run and never changed.
struct StoreHandle {
  std::string root;     // the store root
  std::string dir;      // `root` for "default", else root/profiles/<profile>
  std::string profile;  // a name that passed the profile-name rule
};

// Holds the settings every connector operation reads; built once per run.
struct ClientConfig {
  std::string issuer;
  std::string api_base;
  std::string agent_name = "TORV";
  std::uint64_t retry_delay_ms = 1000;
  std::uint16_t callback_port = 1455;
  StoreHandle store;
};

// Returns TORV_CHATGPT_ISSUER when set and valid UTF-8 (even empty), else DEFAULT_ISSUER.
std::string issuer_from_env();
// Returns TORV_CHATGPT_API_BASE when set and valid UTF-8 (even empty), else DEFAULT_API_BASE.
std::string api_base_from_env();
// Returns the settings for `store` with the fixed agent name, retry delay and port.
ClientConfig make_client_config(std::string issuer, std::string api_base, StoreHandle store);

// Describes a failure of token use and refresh, model listing or inference. The
// alternatives stand in their fixed order, so `kind()` is also the kind's position 0 to 9.
struct ConnectorError {
  struct NotConnected {
    std::string detail;
  };
  struct PlanNotEnabled {};
  struct AccountNotUsable {
    std::string detail;
  };
  struct UsageLimit {
    std::string_view usage_page = USAGE_PAGE_URL;
    std::optional<std::string> request_id;
  };
  struct Unavailable {
    std::optional<std::string> request_id;
    std::string code;
  };
  struct UnsupportedField {
    std::optional<std::string> param;
    std::string message;
  };
  struct Configuration {
    std::string code;
    std::string message;
  };
  struct StoppedEarly {
    std::string reason;
    std::string partial_answer;
  };
  struct Network {
    std::string detail;
  };
  struct Unexpected {
    std::string detail;
  };

  // Numbers the kinds by position.
  enum class Kind {
    NotConnected,
    PlanNotEnabled,
    AccountNotUsable,
    UsageLimit,
    Unavailable,
    UnsupportedField,
    Configuration,
    StoppedEarly,
    Network,
    Unexpected
  };

  // Holds one kind's payload.
  using Payload =
      std::variant<NotConnected, PlanNotEnabled, AccountNotUsable, UsageLimit, Unavailable,
                   UnsupportedField, Configuration, StoppedEarly, Network, Unexpected>;

  // Wraps one kind's payload, e.g. ConnectorError(ConnectorError::Network{"..."}).
  template <class K, class = std::enable_if_t<!std::is_same_v<std::decay_t<K>, ConnectorError> &&
                                              std::is_constructible_v<Payload, K&&>>>
  ConnectorError(K&& payload) : payload_(std::forward<K>(payload)) {}  // NOLINT

  // Returns the kind.
  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // Returns the payload of kind K, or null when the error is of another kind.
  template <class K>
  const K* get() const {
    return std::get_if<K>(&payload_);
  }
  // Returns the payload.
  const Payload& payload() const { return payload_; }

 private:
  Payload payload_;
};

// Appends the error's display text to `sink`.
void connector_error_message(const ConnectorError& error, std::string& sink);
// Returns the error's display text.
std::string connector_error_text(ConnectorError error);

}  // namespace torv::chatgpt
