#pragma once
// A fake OpenID Connect issuer on 127.0.0.1 (a port the system chooses), served from a
// background thread: discovery, key set, authorisation endpoint (issues codes and, for
// "dynamic_agent_client", a client id), token endpoint (authorization_code grant checked
// against the PKCE challenge, refresh grant with rotating refresh tokens, scripted error
// answers) and revocation endpoint (scripted statuses). Every request is counted and
// its query or body kept for the test to inspect.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json/value.h"
#include "tests/fakes/rsa_signer.h"

namespace httplib {
class Server;
}

namespace torv::fakes {

// A scripted answer: status and body (JSON text or anything else).
struct FakeAnswer {
  int status = 200;
  std::string body;
};

// How the authorisation endpoint answers.
enum class AuthorizeMode {
  Normal,             // code, state, the issued client id and the requested scope
  AccessDenied,       // error=access_denied with the state
  NoClientId,         // no client_id in the redirect
  EmptyClientId,      // client_id with the empty value
  EchoDynamicClient,  // client_id=dynamic_agent_client, as if nothing had been issued
  OtherClientId,      // client_id of another registration
  WrongState,         // a state that is not the request's
};

// The client id the fake issues to a host that signs in with "dynamic_agent_client".
inline constexpr const char* kIssuedClientId = "app-issued-1";

class FakeIssuer {
 public:
  // Starts serving; `signer` signs the ID tokens of token answers.
  explicit FakeIssuer(const RsaSigner& signer = test_key(0));
  FakeIssuer(const FakeIssuer&) = delete;
  FakeIssuer& operator=(const FakeIssuer&) = delete;
  // Stops the server and joins its thread.
  ~FakeIssuer();

  // Returns the issuer address, "http://127.0.0.1:{port}".
  std::string issuer() const;
  // Returns the address of `path` on this server.
  std::string url(const std::string& path) const;

  // Makes the discovery document name `issuer` instead of the server's own address.
  void set_document_issuer(std::string issuer);
  // Replaces the whole discovery answer.
  void set_discovery_answer(FakeAnswer answer);
  // Leaves `revocation_endpoint` out of the discovery document.
  void drop_revocation_endpoint();
  // Replaces the key set served at /jwks.
  void set_jwks(json::Value jwks);

  // Sets the refresh token the token endpoint accepts next (the rotation starts from it).
  void set_refresh_token(std::string token);
  // Returns the refresh token the token endpoint accepts now.
  std::string refresh_token() const;
  // Sets the lifetime of issued access tokens and the scope text of answers.
  void set_token_lifetime(std::int64_t expires_in, std::string scope);
  // Makes every token request wait `ms` milliseconds before it is answered.
  void set_token_delay_ms(int ms);
  // Queues an answer for the next token request, ahead of the normal behaviour.
  void push_token_answer(FakeAnswer answer);
  // Queues a status for the next revocation request (the default answer is 200).
  void push_revocation_status(int status);

  // Sets how the authorisation endpoint answers from now on.
  void set_authorize_mode(AuthorizeMode mode);
  // Sets the account that the ID tokens of code grants name (no email or name when none).
  void set_account(std::string subject, std::optional<std::string> email,
                   std::optional<std::string> name);
  // Sets the scope text of token answers; none leaves `scope` out.
  void set_token_scope(std::optional<std::string> scope);

  // Returns how many requests each endpoint has received.
  int authorize_requests() const;
  int discovery_requests() const;
  int jwks_requests() const;
  int token_requests() const;
  int revocation_requests() const;
  // Returns the raw queries received by the authorisation endpoint.
  std::vector<std::string> authorize_queries() const;
  // Returns the raw form bodies received by the token and revocation endpoints.
  std::vector<std::string> token_bodies() const;
  std::vector<std::string> revocation_bodies() const;

  // Returns an ID token signed by this issuer's key for `claims`, with `kid` "k1".
  std::string id_token(const json::Value& claims) const;

 private:
  // What a code was issued for.
  struct IssuedCode {
    std::string client_id, redirect_uri, challenge, nonce;
  };

  void install_routes();
  std::string authorize_redirect(const std::map<std::string, std::string>& query);
  FakeAnswer token_answer(const std::map<std::string, std::string>& form);
  FakeAnswer code_grant_answer(const std::map<std::string, std::string>& form);
  FakeAnswer issue_tokens(const std::string& client_id, const std::optional<std::string>& nonce);
  json::Value discovery_document() const;

  const RsaSigner& signer_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::optional<std::string> document_issuer_;
  std::optional<FakeAnswer> discovery_answer_;
  bool revocation_endpoint_ = true;
  json::Value jwks_;
  std::string refresh_token_ = "rt-0";
  int rotation_ = 0;
  std::int64_t expires_in_ = 3600;
  std::optional<std::string> scope_ =
      "openid profile email offline_access chatgpt.tokens.use.direct";
  AuthorizeMode authorize_mode_ = AuthorizeMode::Normal;
  std::string subject_ = "user-1";
  std::optional<std::string> email_ = "ann@example.com";
  std::optional<std::string> name_ = "Ann Example";
  std::map<std::string, IssuedCode> codes_;
  std::vector<std::string> authorize_queries_;
  int authorize_count_ = 0;
  int token_delay_ms_ = 0;
  std::deque<FakeAnswer> token_script_;
  std::deque<int> revocation_script_;
  int discovery_count_ = 0, jwks_count_ = 0, token_count_ = 0, revocation_count_ = 0;
  std::vector<std::string> token_bodies_, revocation_bodies_;
};

}  // namespace torv::fakes
