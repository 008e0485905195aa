/*
 * Fetches and checks what the sign-in issuer publishes, and verifies the ID tokens it signs. The
 * record readers decode a discovery document or ID-token claims by field position. `discover` GETs
 * the issuer's well-known address through `get_document`, then requires the document to name
 * exactly the configured issuer and every endpoint to pass `is_allowed_url`. `verify_id_token`
 * runs a fixed chain: header, key choice, RSA key, signature, registered claims, claim decoding
 * and finally the nonce; a failure at any step stops the chain with its own text.
 */
#include "torv-llm/chatgpt/issuer/discovery.h"
#include "common/text.h"

#include "common/json/reader.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

namespace {

json::ReadResult<Discovery> read_discovery_record(json::Reader& r) {
  // The callback's index is a field's position in this list. The flags make the first four fields
  // required and `revocation_endpoint` optional.
  static const json::RecordShape kShape{
      "Discovery",
      {"issuer", "authorization_endpoint", "token_endpoint", "jwks_uri", "revocation_endpoint"},
      {true, true, true, true, false},
      5};
  Discovery d;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    switch (i) {
      case 0: {
        TORV_ASSIGN(d.issuer, r.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(d.authorization_endpoint, r.string());
        return {};
      }
      case 2: {
        TORV_ASSIGN(d.token_endpoint, r.string());
        return {};
      }
      case 3: {
        TORV_ASSIGN(d.jwks_uri, r.string());
        return {};
      }
      // Only index 4 reaches here, since the shape has five fields.
      default: {
        TORV_ASSIGN(d.revocation_endpoint, r.optional_string());
        return {};
      }
    }
  }));
  return d;
}

json::ReadResult<IdClaims> read_claims_record(json::Reader& r) {
  static const json::RecordShape kShape{"IdClaims",
                                        {"sub", "email", "name", "picture", "nonce"},
                                        {true, false, false, false, false},
                                        5};
  IdClaims c;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    if (i == 0) {
      TORV_ASSIGN(c.sub, r.string());
      return {};
    }
    // Indexes 1 to 4 map in order to email, name, picture and nonce; for example, i = 4 writes
    // `nonce`.
    std::optional<std::string>* fields[] = {&c.email, &c.name, &c.picture, &c.nonce};
    TORV_ASSIGN(*fields[i - 1], r.optional_string());
    return {};
  }));
  return c;
}

// GETs `url` and decodes its 2xx body with `parse`; every failure is the client's.
template <class T, class Parse>
Result<T, HttpError> get_document(const HttpClient& http, const std::string& url, Parse parse) {
  auto response = http.send(HttpRequest::get(url));
  if (!response) return fail(std::move(response).error());
  // A non-2xx status fails with the status error before the body is read.
  if (!response->is_success()) return fail(response->status_error());
  auto body = response->read_all();
  if (!body) return fail(std::move(body).error());
  auto value = parse(*body);
  // The parser's own text is dropped, so every decode failure becomes a Decode error with status
  // 0.
  if (!value) return fail(HttpError{HttpErrorKind::Decode, 0, std::nullopt});
  return std::move(value).value();
}

// Returns the first endpoint of the document that breaks the address rule.
std::optional<std::string> disallowed_endpoint(const Discovery& d) {
  // Only the three required endpoints are looped over; the optional revocation endpoint is checked
  // only when the document has one.
  for (const std::string* url : {&d.authorization_endpoint, &d.token_endpoint, &d.jwks_uri}) {
    if (!is_allowed_url(*url)) return *url;
  }
  if (d.revocation_endpoint && !is_allowed_url(*d.revocation_endpoint)) {
    return d.revocation_endpoint;
  }
  return std::nullopt;
}

// Chooses the key named by `kid`, or the only key of the set when there is no `kid`.
Result<const Jwk*> choose_key(const std::optional<std::string>& kid, const std::vector<Jwk>& keys) {
  if (!kid) {
    // Without a `kid`, a set of zero keys or of two or more keys fails instead of picking one.
    if (keys.size() != 1) return fail("ID token has no kid");
    return &keys.front();
  }
  for (const auto& key : keys) {
    // A key without a `kid` never matches a named one. If kids repeat, the first match in set
    // order wins.
    if (key.kid && *key.kid == *kid) return &key;
  }
  return fail("no JWKS key with kid " + *kid);
}

}  // namespace

Result<Discovery> read_discovery(std::string_view text) {
  return json::read_document<Discovery>(text, read_discovery_record);
}

Result<IdClaims> read_id_claims(std::string_view text) {
  return json::read_document<IdClaims>(text, read_claims_record);
}

Result<Discovery> discover(const ClientConfig& config, const HttpClient& http) {
  std::string url = config.issuer + "/.well-known/openid-configuration";
  auto doc = get_document<Discovery>(http, url, read_discovery);
  if (!doc) return fail("discovery " + url + ": " + doc.error().description());
  // The comparison is exact text, so even a trailing-slash difference fails.
  if (doc->issuer != config.issuer) {
    return fail("discovery issuer " + doc->issuer + " does not match " + config.issuer);
  }
  // Every address the document hands out obeys the same rule as the issuer's own, so a
  // document cannot send tokens or the browser over plain http to another host.
  if (auto bad = disallowed_endpoint(*doc)) {
    // The bad address is reported through the Builder kind of HTTP error, which carries the
    // address.
    return fail("discovery " + url + ": " +
                HttpError{HttpErrorKind::Builder, 0, *bad}.description());
  }
  return std::move(doc).value();
}

Result<JwkSet> fetch_jwks(const std::string& jwks_uri, const HttpClient& http) {
  auto set = get_document<JwkSet>(http, jwks_uri, read_jwk_set);
  if (!set) return fail("JWKS: " + set.error().description());
  return std::move(set).value();
}

Result<IdClaims> verify_id_token(const IdTokenCheck& check) {
  // The header is read before any key work, so a token whose algorithm is not RS256 is rejected
  // without touching the key set.
  auto header = decode_header(check.id_token);
  if (!header) return fail("ID token header: " + header.error());
  if (header->alg != "RS256") return fail("ID token uses " + header->alg + ", expected RS256");
  // A check without keys is treated as an empty set: a token without a `kid` then fails, and a
  // named `kid` is not found.
  static const std::vector<Jwk> kNoKeys;
  TORV_ASSIGN(const Jwk* jwk, choose_key(header->kid, check.keys ? *check.keys : kNoKeys));
  TORV_ASSIGN(VerificationKey key, verification_key(*jwk));
  auto payload = verify_signature(check.id_token, key);
  if (!payload) return fail("ID token rejected: " + payload.error());
  // The other rules keep their defaults: exp, iss, aud and sub are required, the leeway is 60
  // seconds and `nbf` is not checked.
  ClaimRules rules;
  rules.issuer = std::string(check.issuer);
  rules.audience = std::string(check.client_id);
  rules.now_secs = check.now_secs;
  if (auto valid = validate_claims(*payload, rules); !valid) {
    return fail("ID token rejected: " + valid.error());
  }
  auto claims = read_id_claims(*payload);
  if (!claims) return fail("ID token rejected: JSON error: " + claims.error());
  // A token without a nonce fails too. The nonce is checked only after the signature and claims
  // have passed.
  if (!claims->nonce || !text::same_secret(*claims->nonce, check.nonce)) {
    return fail("ID token nonce does not match this sign-in");
  }
  return std::move(claims).value();
}

Result<IdClaims> verify_id_token(std::string_view id_token, const std::vector<Jwk>& keys,
                                 std::string_view issuer, std::string_view client_id,
                                 std::string_view nonce) {
  // The clock is read once, here, and every expiry check in the chain uses that reading.
  return verify_id_token(IdTokenCheck{id_token, &keys, issuer, client_id, nonce, now_secs()});
}

}  // namespace torv::chatgpt
