// The ID-token check: header, key choice, RS256 signature, claims and nonce, with
// tokens signed by RSA keys the test generates.

#include "torv-llm/chatgpt/issuer/jwt.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "tests/fakes/rsa_signer.h"
#include "torv-llm/chatgpt/issuer/discovery.h"

namespace torv::chatgpt {
namespace {

using fakes::test_key;

// A fixed check time. exp and nbf are set relative to it, so results do not depend on the clock.
constexpr std::uint64_t kNow = 1'700'000'000;
const std::string kIssuer = "https://issuer.example";

// Holds every claim the check requires, plus the optional email and name. Each case changes or
// removes one member.
json::Value good_claims() {
  json::Value c = json::Value::object();
  c["iss"] = kIssuer;
  c["aud"] = "client-1";
  c["sub"] = "user-1";
  c["exp"] = kNow + 600;
  c["nonce"] = "n-123";
  c["email"] = "a@example.com";
  c["name"] = "Ann";
  return c;
}

// A nullopt kid leaves the member out entirely, which differs from an empty kid.
json::Value header_with(const std::optional<std::string>& kid, const std::string& alg = "RS256") {
  json::Value h = json::Value::object();
  h["alg"] = alg;
  h["typ"] = "JWT";
  if (kid) h["kid"] = *kid;
  return h;
}

// The key entry carries the signer's public n and e; its kid may be absent.
Jwk jwk_of(const fakes::RsaSigner& signer, const std::optional<std::string>& kid) {
  return Jwk{kid, "RSA", signer.n(), signer.e()};
}

// Runs the whole check of `token` against `keys` and gives "ok" or the error text.
std::string check(const std::string& token, const std::vector<Jwk>& keys,
                  const std::string& nonce = "n-123") {
  // Issuer, audience "client-1" and time kNow are fixed, so only the token, the keys and the nonce
  // vary.
  auto got = verify_id_token(IdTokenCheck{token, &keys, kIssuer, "client-1", nonce, kNow});
  return got ? "ok" : got.error();
}

std::string signed_token(const json::Value& claims, const std::optional<std::string>& kid = "k1",
                         int key = 0) {
  // Key 0 is the one the tests put in their key sets via jwk_of(test_key(0)). Key 1 gives a valid
  // signature from a key those sets do not hold.
  return test_key(key).sign(header_with(kid), claims);
}

TEST(jwt, base64url_round_trip_and_errors) {
  // Lengths 0 to 4 cover every remainder modulo 3. The last sample adds high bytes and an embedded
  // zero.
  std::vector<std::string> samples{"", "f", "fo", "foo", "foob", std::string("\xFF\x00\xFE", 3)};
  for (const std::string& s : samples) {
    EXPECT_EQ(base64url_decode(base64url_encode(s)).value(), s);
  }
  // The URL alphabet is used and there is no padding: two bytes give three symbols, including '-'
  // and '_'.
  EXPECT_EQ(base64url_encode("\xFB\xFF"), "-_8");
  // The padding sign is rejected as a symbol. Five symbols is an impossible length. In "Zh", the
  // last symbol leaves unused bits that are not zero.
  EXPECT_EQ(base64url_decode("Zm9=").error(), "Base64 error: Invalid symbol 61, offset 3.");
  EXPECT_EQ(base64url_decode("Zm9vY").error(), "Base64 error: Invalid input length.");
  EXPECT_EQ(base64url_decode("Zh").error(), "Base64 error: Invalid last symbol 104, offset 1.");
}

TEST(jwt, good_token_gives_its_claims) {
  std::vector<Jwk> keys{jwk_of(test_key(0), "k1")};
  auto got = verify_id_token(
      IdTokenCheck{signed_token(good_claims()), &keys, kIssuer, "client-1", "n-123", kNow});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->sub, "user-1");
  EXPECT_EQ(got->email.value_or(""), "a@example.com");
  EXPECT_EQ(got->name.value_or(""), "Ann");

  // Missing email and name are not errors; those fields simply come back empty.
  json::Value bare = good_claims();
  bare.erase("email");
  bare.erase("name");
  auto plain =
      verify_id_token(IdTokenCheck{signed_token(bare), &keys, kIssuer, "client-1", "n-123", kNow});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->email);
  EXPECT_FALSE(plain->name);
}

TEST(jwt, signature_and_claim_failures) {
  std::vector<Jwk> keys{jwk_of(test_key(0), "k1")};
  // `with` replaces one claim and signs the result again. The signature stays valid, so only the
  // claim rule is under test.
  auto with = [](const char* name, json::Value value) {
    json::Value c = good_claims();
    c[name] = std::move(value);
    return signed_token(c);
  };
  auto without = [](const char* name) {
    json::Value c = good_claims();
    c.erase(name);
    return signed_token(c);
  };
  std::string good = signed_token(good_claims());
  size_t dot1 = good.find('.'), dot2 = good.rfind('.');
  json::Value altered_claims = good_claims();
  altered_claims["sub"] = "user-2";
  // Keeps the original header and signature but swaps in another payload, so only the signature
  // check can catch it.
  std::string altered = good.substr(0, dot1 + 1) +
                        fakes::b64url(json::write_compact(altered_claims)) + good.substr(dot2);
  json::Value aud_list = json::Value::array({"other", "client-1"});

  struct Case {
    std::string name, token, want;
  } cases[] = {
      {"other key", signed_token(good_claims(), "k1", 1), "ID token rejected: InvalidSignature"},
      {"altered payload", altered, "ID token rejected: InvalidSignature"},
      {"exp 60 s past", with("exp", kNow - 60), "ok"},
      {"exp 61 s past", with("exp", kNow - 61), "ID token rejected: ExpiredSignature"},
      {"nbf in the future", with("nbf", kNow + 3600), "ok"},
      {"nbf just past the leeway", with("nbf", kNow + 61), "ok"},
      {"issuer with slash", with("iss", kIssuer + "/"), "ID token rejected: InvalidIssuer"},
      {"other audience", with("aud", "client-2"), "ID token rejected: InvalidAudience"},
      {"audience list", with("aud", aud_list), "ok"},
      {"no exp", without("exp"), "ID token rejected: Missing required claim: exp"},
      {"exp as text", with("exp", "soon"), "ID token rejected: Missing required claim: exp"},
      {"no iss", without("iss"), "ID token rejected: Missing required claim: iss"},
      {"no aud", without("aud"), "ID token rejected: Missing required claim: aud"},
      {"no sub", without("sub"), "ID token rejected: Missing required claim: sub"},
      {"no nonce", without("nonce"), "ID token nonce does not match this sign-in"},
      {"nonce case", with("nonce", "N-123"), "ID token nonce does not match this sign-in"},
      {"nonce longer", with("nonce", "n-1234"), "ID token nonce does not match this sign-in"},
  };
  // exp allows 60 s of leeway: kNow - 60 passes, kNow - 61 fails. nbf is not checked at all, even
  // an hour ahead. An exp that is not a number counts as missing. aud may be a list containing the
  // client. The nonce must match exactly, in case and in length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.token, keys), c.want);
  }
  // A claim of the wrong type fails while decoding. Only the start of the message is compared.
  std::string wrong_type = check(with("email", 5), keys);
  EXPECT_EQ(wrong_type.rfind("ID token rejected: JSON error: invalid type: integer `5`", 0), 0u)
      << wrong_type;
}

TEST(jwt, nbf_leeway_edge) {
  // The ID-token check ignores nbf; where a caller turns it on, the leeway moves the edge.
  auto validate = [](std::int64_t nbf_offset, std::int64_t leeway) {
    json::Value claims = good_claims();
    claims["nbf"] = static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) + nbf_offset);
    ClaimRules rules;
    rules.check_nbf = true;
    rules.leeway_secs = leeway;
    // The rules fix the time at kNow, so each nbf is set relative to it.
    rules.now_secs = kNow;
    auto got = validate_claims(json::write_compact(claims), rules);
    return got ? std::string("ok") : got.error();
  };
  struct Case {
    std::int64_t nbf_offset, leeway;
    const char* want;
  } cases[] = {
      {-3600, 60, "ok"}, {59, 60, "ok"},
      {60, 60, "ok"},    {61, 60, "ImmatureSignature"},
      {0, 0, "ok"},      {1, 0, "ImmatureSignature"},
  };
  // An nbf up to `leeway` seconds ahead passes. With a leeway of 60, +60 is ok and +61 is
  // immature; with a leeway of 0, +1 already fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nbf_offset) + " s ahead, leeway " + std::to_string(c.leeway));
    EXPECT_EQ(validate(c.nbf_offset, c.leeway), c.want);
  }
}

TEST(jwt, header_and_key_choice) {
  const auto& k0 = test_key(0);
  const auto& k1 = test_key(1);
  json::Value claims = good_claims();
  std::string no_kid = k0.sign(header_with(std::nullopt), claims);
  std::string hs256 = k0.sign(header_with("k1", "HS256"), claims);
  // A header naming alg none, followed by a payload and an empty signature.
  std::string none_alg = fakes::b64url("{\"alg\":\"none\"}") + ".e30.";
  std::vector<Jwk> one_other_kid{jwk_of(k0, "zz")};
  std::vector<Jwk> two{jwk_of(k0, "a"), jwk_of(k1, "b")};
  std::vector<Jwk> same_kid_good_first{jwk_of(k0, "k1"), jwk_of(k1, "k1")};
  std::vector<Jwk> same_kid_bad_first{jwk_of(k1, "k1"), jwk_of(k0, "k1")};
  // The EC entry has no RSA parameters. bad_n's modulus is not base64url, and empty_n's modulus
  // decodes to nothing.
  std::vector<Jwk> ec{Jwk{std::string("k1"), "EC", "", ""}};
  std::vector<Jwk> bad_n{Jwk{std::string("k1"), "RSA", "!!", "AQAB"}};
  std::vector<Jwk> empty_n{Jwk{std::string("k1"), "RSA", "", "AQAB"}};

  struct Case {
    std::string name, token;
    std::vector<Jwk> keys;
    std::string want;
  } cases[] = {
      {"HS256 before any key", hs256, {}, "ID token uses HS256, expected RS256"},
      {"unknown kid with one key", signed_token(claims, "k9"), one_other_kid,
       "no JWKS key with kid k9"},
      {"no kid, one key with a kid", no_kid, one_other_kid, "ok"},
      {"no kid, two keys", no_kid, two, "ID token has no kid"},
      {"no kid, no keys", no_kid, {}, "ID token has no kid"},
      {"first of two equal kids", signed_token(claims), same_kid_good_first, "ok"},
      {"first of two equal kids is wrong", signed_token(claims), same_kid_bad_first,
       "ID token rejected: InvalidSignature"},
      {"key of another type", signed_token(claims), ec, "ID token rejected: InvalidAlgorithm"},
      {"undecodable modulus", signed_token(claims), bad_n,
       "Base64 error: Invalid symbol 33, offset 0."},
      // Decodable parameters that make no key fail in the signature check, with its prefix.
      {"modulus that makes no key", signed_token(claims), empty_n,
       "ID token rejected: RSA key invalid: empty modulus or exponent"},
      {"one dot", "abc.def", two, "ID token header: InvalidToken"},
      {"bad header base64", "a*b.c.d", two,
       "ID token header: Base64 error: Invalid symbol 42, offset 1."},
      {"unknown alg", none_alg, two,
       "ID token header: JSON error: unknown variant `none`, expected one of `HS256`, `HS384`, "
       "`HS512`, `ES256`, `ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA` "
       "at line 1 column 13"},
  };
  // The alg is checked before any key lookup, and an unknown kid fails. Without a kid, a single
  // key is used, but zero or two keys fail. With equal kids, only the first is tried. A non-RSA
  // key gives InvalidAlgorithm. A modulus that is not base64 gives the bare Base64 error, without
  // the rejection prefix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.token, c.keys), c.want);
  }
}

TEST(jwt, key_set_reading) {
  // A key of another type is kept, kid is optional, and members such as use, crv, x and y are
  // ignored.
  auto set = read_jwk_set(
      "{\"keys\": [{\"kty\": \"RSA\", \"kid\": \"a\", \"n\": \"AQAB\", \"e\": \"AQAB\", \"use\": \"sig\"},"
      " {\"kty\": \"EC\", \"crv\": \"P-256\", \"x\": \"AA\", \"y\": \"AA\"}]}");
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->keys.size(), 2u);
  EXPECT_EQ(set->keys[0].kid.value_or(""), "a");
  EXPECT_EQ(set->keys[1].kty, "EC");
  EXPECT_FALSE(set->keys[1].kid);
  // Rejected sets: no keys member, keys not an array, an unknown kty, an RSA key without e, an n
  // that is not a string, and a top-level array.
  for (const char* bad : {"{}", "{\"keys\": {}}", "{\"keys\": [{\"kty\": \"XYZ\"}]}",
                          "{\"keys\": [{\"kty\": \"RSA\", \"n\": \"AQAB\"}]}",
                          "{\"keys\": [{\"kty\": \"RSA\", \"n\": 1, \"e\": \"AQAB\"}]}", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_jwk_set(bad));
  }
}

}  // namespace
}  // namespace torv::chatgpt
