#include "tests/fakes/fake_issuer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/json/writer.h"

namespace torv::fakes {

namespace {

void reply(httplib::Response& res, const FakeAnswer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, "application/json");
}

std::string json_text(const json::Value& v) { return json::write_compact(v); }

}  // namespace

FakeIssuer::FakeIssuer(const RsaSigner& signer)
    : signer_(signer), server_(std::make_unique<httplib::Server>()) {
  jwks_ = json::Value::object();
  jwks_["keys"] = json::Value::array({signer_.jwk(std::string("k1"))});
  install_routes();
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "fake issuer: cannot bind 127.0.0.1\n");
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeIssuer::~FakeIssuer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeIssuer::issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeIssuer::url(const std::string& path) const { return issuer() + path; }

json::Value FakeIssuer::discovery_document() const {
  json::Value doc = json::Value::object();
  doc["issuer"] = document_issuer_.value_or(issuer());
  doc["authorization_endpoint"] = url("/oauth/authorize");
  doc["token_endpoint"] = url("/oauth/token");
  doc["jwks_uri"] = url("/jwks");
  if (revocation_endpoint_) doc["revocation_endpoint"] = url("/oauth/revoke");
  return doc;
}

void FakeIssuer::install_routes() {
  // Any number of slashes, so an issuer configured with a trailing "/" is served too.
  server_->Get(R"(/+\.well-known/openid-configuration)",
               [this](const httplib::Request&, httplib::Response& res) {
                 std::lock_guard<std::mutex> lock(mutex_);
                 ++discovery_count_;
                 reply(res, discovery_answer_.value_or(FakeAnswer{200, json_text(discovery_document())}));
               });
  server_->Get("/jwks", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++jwks_count_;
    reply(res, FakeAnswer{200, json_text(jwks_)});
  });
  server_->Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++token_count_;
      token_bodies_.push_back(req.body);
      delay = token_delay_ms_;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(mutex_);
    reply(res, token_answer(req.get_param_value("grant_type"), req.get_param_value("refresh_token")));
  });
  server_->Post("/oauth/revoke", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++revocation_count_;
    revocation_bodies_.push_back(req.body);
    int status = 200;
    if (!revocation_script_.empty()) {
      status = revocation_script_.front();
      revocation_script_.pop_front();
    }
    reply(res, FakeAnswer{status, status >= 400 ? "{\"error\":\"scripted\"}" : ""});
  });
}

FakeAnswer FakeIssuer::token_answer(const std::string& grant, const std::string& refresh_token) {
  if (!token_script_.empty()) {
    FakeAnswer answer = token_script_.front();
    token_script_.pop_front();
    return answer;
  }
  if (grant != "refresh_token" || refresh_token != refresh_token_) {
    return FakeAnswer{400, "{\"error\":\"invalid_grant\",\"error_description\":\"unknown token\"}"};
  }
  ++rotation_;
  refresh_token_ = "rt-" + std::to_string(rotation_);
  json::Value claims = json::Value::object();
  claims["iss"] = issuer();
  claims["sub"] = "user-1";
  claims["aud"] = "client-1";
  claims["exp"] = 4102444800u;  // 2100-01-01
  json::Value answer = json::Value::object();
  answer["access_token"] = "at-" + std::to_string(rotation_);
  answer["refresh_token"] = refresh_token_;
  answer["id_token"] = id_token(claims);
  answer["token_type"] = "Bearer";
  answer["expires_in"] = expires_in_;
  answer["scope"] = scope_;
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

std::string FakeIssuer::refresh_token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refresh_token_;
}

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

int FakeIssuer::discovery_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return discovery_count_;
}

int FakeIssuer::jwks_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jwks_count_;
}

int FakeIssuer::token_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_count_;
}

int FakeIssuer::revocation_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revocation_count_;
}

std::vector<std::string> FakeIssuer::token_bodies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_bodies_;
}

std::vector<std::string> FakeIssuer::revocation_bodies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revocation_bodies_;
}

}  // namespace torv::fakes
