#include "tests/fakes/fake_issuer.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/json/writer.h"
#include "tests/fakes/locked_copy.h"
#include "torv-llm/chatgpt/config.h"

namespace torv::fakes {

namespace {

void reply(httplib::Response& res, const FakeAnswer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, "application/json");
}

std::string json_text(const json::Value& v) { return json::write_compact(v); }

// Returns `value` percent-encoded for a query (unreserved characters kept).
std::string encode(const std::string& value) {
  // Each byte outside the unreserved set becomes '%' and two upper-case hex digits from its high
  // and low nibble, so a space (0x20) gives "%20".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// The PKCE S256 transform, SHA-256 of the verifier and then base64url, compared later with the
// challenge the authorize request carried.
std::string s256(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return b64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Returns the parameters of a request (last value of a repeated key wins).
std::map<std::string, std::string> params_of(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : req.params) out[k] = v;
  return out;
}

// why is placed in the JSON unescaped, and callers pass only fixed phrases.
FakeAnswer invalid_grant(const std::string& why) {
  return FakeAnswer{400, "{\"error\":\"invalid_grant\",\"error_description\":\"" + why + "\"}"};
}

}  // namespace

FakeIssuer::FakeIssuer(const RsaSigner& signer)
    : signer_(signer), server_(std::make_unique<httplib::Server>()) {
  jwks_ = json::Value::object();
  // A single key with kid k1, the kid that id_token writes into every header, so the connector can
  // find the verification key.
  jwks_["keys"] = json::Value::array({signer_.jwk(std::string("k1"))});
  install_routes();
  // bind_to_any_port picks a free port. Failing to bind aborts, since every URL the issuer gives
  // out depends on the port.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "fake issuer: cannot bind 127.0.0.1\n");
    std::abort();
  }
  // The constructor then waits until the server is running, so a test's first request cannot
  // arrive before it listens.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeIssuer::~FakeIssuer() {
  // stop makes listen_after_bind return, which lets the join finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeIssuer::issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeIssuer::url(const std::string& path) const { return issuer() + path; }

json::Value FakeIssuer::discovery_document() const {
  json::Value doc = json::Value::object();
  // A set document issuer replaces only this claim, so tests can make it differ from the host
  // actually serving.
  doc["issuer"] = document_issuer_.value_or(issuer());
  doc["authorization_endpoint"] = url("/oauth/authorize");
  doc["token_endpoint"] = url("/oauth/token");
  doc["jwks_uri"] = url("/jwks");
  // Revocation is advertised unless drop_revocation_endpoint was called, and the route itself
  // stays installed either way.
  if (revocation_endpoint_) doc["revocation_endpoint"] = url("/oauth/revoke");
  return doc;
}

void FakeIssuer::install_routes() {
  // Any number of slashes, so an issuer configured with a trailing "/" is served too.
  server_->Get(R"(/+\.well-known/openid-configuration)", [this](const httplib::Request&,
                                                                httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++discovery_count_;
    // A set discovery answer replaces the document on every request, not just once.
    reply(res, discovery_answer_.value_or(FakeAnswer{200, json_text(discovery_document())}));
  });
  server_->Get("/jwks", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++jwks_count_;
    reply(res, FakeAnswer{200, json_text(jwks_)});
  });
  server_->Get("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++authorize_count_;
    size_t question = req.target.find('?');
    // The raw query after '?' is kept undecoded for tests to inspect.
    authorize_queries_.push_back(question == std::string::npos ? ""
                                                               : req.target.substr(question + 1));
    res.set_redirect(authorize_redirect(params_of(req)), 302);
  });
  server_->Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++token_count_;
      token_bodies_.push_back(req.body);
      delay = token_delay_ms_;
    }
    // The delay is read under the lock but slept without it, so other routes and setters proceed
    // meanwhile, and the answer is built after locking again.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(mutex_);
    reply(res, token_answer(params_of(req)));
  });
  server_->Post("/oauth/revoke", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++revocation_count_;
    revocation_bodies_.push_back(req.body);
    int status = 200;
    // Scripted statuses are used first in, first out, and after that every request gets 200. Error
    // statuses get a JSON error body, others an empty body.
    if (!revocation_script_.empty()) {
      status = revocation_script_.front();
      revocation_script_.pop_front();
    }
    reply(res, FakeAnswer{status, status >= 400 ? "{\"error\":\"scripted\"}" : ""});
  });
}

std::string FakeIssuer::authorize_redirect(const std::map<std::string, std::string>& query) {
  auto get = [&](const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  };
  std::string client_id = get("client_id");
  // The placeholder client id is swapped for kIssuedClientId. The code is bound to that issued id
  // together with the redirect URI, challenge and nonce, even in the error modes.
  std::string issued = client_id == "dynamic_agent_client" ? kIssuedClientId : client_id;
  std::string code = "code-" + std::to_string(codes_.size() + 1);
  codes_[code] = IssuedCode{issued, get("redirect_uri"), get("code_challenge"), get("nonce")};
  std::string state = get("state");
  std::vector<std::pair<std::string, std::string>> pairs;
  switch (authorize_mode_) {
    case AuthorizeMode::AccessDenied:
      pairs = {
          {"error", "access_denied"}, {"error_description", "The user said no"}, {"state", state}};
      break;
    case AuthorizeMode::NoClientId: pairs = {{"code", code}, {"state", state}}; break;
    case AuthorizeMode::EmptyClientId:
      pairs = {{"code", code}, {"state", state}, {"client_id", ""}};
      break;
    case AuthorizeMode::EchoDynamicClient:
      pairs = {{"code", code}, {"state", state}, {"client_id", "dynamic_agent_client"}};
      break;
    case AuthorizeMode::OtherClientId:
      pairs = {{"code", code}, {"state", state}, {"client_id", "app-someone-else"}};
      break;
    // The altered state must make the connector's state check reject the callback.
    case AuthorizeMode::WrongState:
      pairs = {{"code", code}, {"state", "not-" + state}, {"client_id", issued}};
      break;
    case AuthorizeMode::Normal:
      pairs = {{"code", code}, {"state", state}, {"client_id", issued}, {"scope", get("scope")}};
      break;
  }
  // Only the values are encoded; the redirect URI is used as given.
  std::string location = get("redirect_uri") + "?";
  for (size_t i = 0; i < pairs.size(); ++i) {
    location += (i ? "&" : "") + pairs[i].first + "=" + encode(pairs[i].second);
  }
  return location;
}

FakeAnswer FakeIssuer::token_answer(const std::map<std::string, std::string>& form) {
  // Scripted answers are taken first in, first out before the form is read, so they answer any
  // grant.
  if (!token_script_.empty()) {
    FakeAnswer answer = token_script_.front();
    token_script_.pop_front();
    return answer;
  }
  auto get = [&](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  if (get("grant_type") == "authorization_code") return code_grant_answer(form);
  // A refresh grant must carry the current refresh token. Because issue_tokens rotates it, any
  // older token is rejected as unknown.
  if (get("grant_type") != "refresh_token" || get("refresh_token") != refresh_token_) {
    return invalid_grant("unknown token");
  }
  // Refreshed tokens are issued for client-1 and carry no nonce.
  return issue_tokens("client-1", std::nullopt);
}

FakeAnswer FakeIssuer::code_grant_answer(const std::map<std::string, std::string>& form) {
  auto get = [&](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  auto it = codes_.find(get("code"));
  if (it == codes_.end()) return invalid_grant("unknown code");
  IssuedCode issued = it->second;
  codes_.erase(it);  // a code is good for one exchange
  // The code is already erased, so a failed exchange also uses it up. The checks run in order and
  // the first mismatch gives the reason.
  if (get("client_id") != issued.client_id) return invalid_grant("client mismatch");
  if (get("redirect_uri") != issued.redirect_uri) return invalid_grant("redirect mismatch");
  // The verifier must hash to the challenge stored at authorize time.
  if (s256(get("code_verifier")) != issued.challenge) return invalid_grant("pkce mismatch");
  // The resource must equal chatgpt::DEFAULT_API_BASE exactly.
  if (get("resource") != chatgpt::DEFAULT_API_BASE) return invalid_grant("resource mismatch");
  return issue_tokens(issued.client_id, issued.nonce);
}

FakeAnswer FakeIssuer::issue_tokens(const std::string& client_id,
                                    const std::optional<std::string>& nonce) {
  // Each issue bumps rotation_: the first gives at-1 and rt-1, the next at-2 and rt-2.
  ++rotation_;
  refresh_token_ = "rt-" + std::to_string(rotation_);
  json::Value claims = json::Value::object();
  claims["iss"] = issuer();
  claims["sub"] = subject_;
  // The audience is the client the code was bound to. nonce, email and name are included only when
  // set.
  claims["aud"] = client_id;
  claims["exp"] = 4102444800u;  // 2100-01-01
  if (nonce) claims["nonce"] = *nonce;
  if (email_) claims["email"] = *email_;
  if (name_) claims["name"] = *name_;
  json::Value answer = json::Value::object();
  answer["access_token"] = "at-" + std::to_string(rotation_);
  answer["refresh_token"] = refresh_token_;
  answer["id_token"] = id_token(claims);
  answer["token_type"] = "Bearer";
  // expires_in and scope come from the setters, and scope is left out when unset.
  answer["expires_in"] = expires_in_;
  if (scope_) answer["scope"] = *scope_;
  return FakeAnswer{200, json_text(answer)};
}

std::string FakeIssuer::id_token(const json::Value& claims) const {
  json::Value header = json::Value::object();
  header["alg"] = "RS256";
  header["typ"] = "JWT";
  header["kid"] = "k1";
  return signer_.sign(header, claims);
}

void FakeIssuer::set_document_issuer(std::string issuer) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_issuer_ = std::move(issuer);
}

void FakeIssuer::set_discovery_answer(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  discovery_answer_ = std::move(answer);
}

void FakeIssuer::drop_revocation_endpoint() {
  std::lock_guard<std::mutex> lock(mutex_);
  revocation_endpoint_ = false;
}

void FakeIssuer::set_jwks(json::Value jwks) {
  std::lock_guard<std::mutex> lock(mutex_);
  jwks_ = std::move(jwks);
}

void FakeIssuer::set_refresh_token(std::string token) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh_token_ = std::move(token);
}

// Getters copy under the mutex, so tests can read while the server thread writes.
std::string FakeIssuer::refresh_token() const { return locked_copy(mutex_, refresh_token_); }

// Sets the scope as well as the lifetime, overwriting any earlier set_token_scope value.
void FakeIssuer::set_token_lifetime(std::int64_t expires_in, std::string scope) {
  std::lock_guard<std::mutex> lock(mutex_);
  expires_in_ = expires_in;
  scope_ = std::move(scope);
}

void FakeIssuer::set_token_delay_ms(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_delay_ms_ = ms;
}

void FakeIssuer::push_token_answer(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_script_.push_back(std::move(answer));
}

void FakeIssuer::push_revocation_status(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  revocation_script_.push_back(status);
}

void FakeIssuer::set_authorize_mode(AuthorizeMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  authorize_mode_ = mode;
}

void FakeIssuer::set_account(std::string subject, std::optional<std::string> email,
                             std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(mutex_);
  subject_ = std::move(subject);
  email_ = std::move(email);
  name_ = std::move(name);
}

void FakeIssuer::set_token_scope(std::optional<std::string> scope) {
  std::lock_guard<std::mutex> lock(mutex_);
  scope_ = std::move(scope);
}

int FakeIssuer::authorize_requests() const { return locked_copy(mutex_, authorize_count_); }

std::vector<std::string> FakeIssuer::authorize_queries() const {
  return locked_copy(mutex_, authorize_queries_);
}

int FakeIssuer::discovery_requests() const { return locked_copy(mutex_, discovery_count_); }

int FakeIssuer::jwks_requests() const { return locked_copy(mutex_, jwks_count_); }

int FakeIssuer::token_requests() const { return locked_copy(mutex_, token_count_); }

int FakeIssuer::revocation_requests() const { return locked_copy(mutex_, revocation_count_); }

std::vector<std::string> FakeIssuer::token_bodies() const {
  return locked_copy(mutex_, token_bodies_);
}

std::vector<std::string> FakeIssuer::revocation_bodies() const {
  return locked_copy(mutex_, revocation_bodies_);
}

}  // namespace torv::fakes
