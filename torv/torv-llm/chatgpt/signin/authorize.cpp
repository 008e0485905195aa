/*
 * Builds the sign-in authorisation URL: client_pairs chooses the client id and hint,
 * build_authorization_url appends the fixed OpenID and PKCE pairs in order and percent-encodes
 * every value, and display_url rebuilds a URL with any id_token_hint value replaced. Keys are
 * appended unencoded.
 */
#include "torv-llm/chatgpt/signin/authorize.h"

#include <utility>

#include "torv-llm/chatgpt/config.h"

namespace torv::chatgpt {

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Returns the client pairs: a registered host names its client id and its account's
// email. The stored ID token is never sent as a hint: the URL travels through the
// opener's argument list, which every local user can read.
Pairs client_pairs(const HostRecord& host, std::string_view agent_name) {
  // An unregistered host sends the dynamic client id and the agent name hint, and no login hint.
  if (!host.client_id) return {{"client_id", kDynamicClientId}, {"agent_name_hint", agent_name}};
  Pairs pairs{{"client_id", *host.client_id}};
  if (host.email) pairs.emplace_back("login_hint", *host.email);
  return pairs;
}

}  // namespace

std::string percent_encode_value(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // E.g. a space becomes "%20" and the UTF-8 bytes of "é" become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string build_authorization_url(const AuthorizationRequest& request) {
  const HostRecord& host = *request.host;
  Pairs pairs = client_pairs(host, request.agent_name);
  pairs.insert(pairs.end(), {{"ext_agent_host_id", host.ext_agent_host_id},
                             {"response_type", "code"},
                             {"redirect_uri", request.redirect_uri},
                             {"scope", kSignInScope},
                             {"resource", DEFAULT_API_BASE},
                             {"state", request.state},
                             {"nonce", request.nonce},
                             {"code_challenge", request.challenge},
                             {"code_challenge_method", "S256"}});
  // The prompt pair is appended last, only when enable_plan is set.
  if (request.enable_plan) pairs.emplace_back("prompt", "consent");
  std::string url(request.authorization_endpoint);
  url += '?';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) url += '&';
    url += pairs[i].first;
    url += '=';
    // Only values are encoded; every key here is already unreserved text.
    url += percent_encode_value(pairs[i].second);
  }
  return url;
}

std::vector<std::string> redacted_query_pairs(std::string_view query) {
  constexpr std::string_view kHint = "id_token_hint=";
  std::vector<std::string> pieces;
  while (true) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // Only a piece that starts with the exact key is replaced, e.g. "id_token_hint=abc" becomes
    // "id_token_hint=REDACTED"; an empty query yields one empty piece.
    pieces.emplace_back(piece.substr(0, kHint.size()) == kHint ? "id_token_hint=REDACTED" : piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pieces;
}

std::string display_url(std::string_view url) {
  size_t question = url.find('?');
  // A URL without "?" is returned unchanged.
  if (question == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, question + 1));
  std::vector<std::string> pieces = redacted_query_pairs(url.substr(question + 1));
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '&';
    out += pieces[i];
  }
  return out;
}

}  // namespace torv::chatgpt
