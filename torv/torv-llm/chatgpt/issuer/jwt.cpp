/*
 * Verifies RS256-signed JSON Web Tokens with OpenSSL and decodes the base64url text they are made
 * of. A token is split at its last two dots, and its header is decoded to learn `alg` and `kid`.
 * Keys come from a JSON key set, and only RSA keys are turned into OpenSSL public keys.
 * `verify_signature` checks the signature over the header and payload text before it decodes the
 * payload. `validate_claims` then parses that payload and checks presence, expiry, not-before,
 * issuer and audience in that order. Errors are plain texts such as "InvalidSignature", built from
 * OpenSSL's error queue where a library call fails.
 */
#include "torv-llm/chatgpt/issuer/jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <array>

#include "common/json/reader.h"
#include "common/text.h"

namespace torv::chatgpt {

namespace {

// This is the base64url alphabet; a symbol's value is its index here. '=' is absent from it, so
// padded input is rejected.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// These are the only `alg` values a header may name. Any other value makes the header unreadable,
// even though only RS256 ever verifies.
constexpr std::array<std::string_view, 12> kAlgorithms = {"HS256", "HS384", "HS512", "ES256",
                                                          "ES384", "RS256", "RS384", "RS512",
                                                          "PS256", "PS384", "PS512", "EdDSA"};

int symbol_value(unsigned char c) {
  size_t at = kAlphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Returns the oldest queued OpenSSL error as text and clears the queue.
std::string openssl_error() {
  // Only the oldest error is reported. The rest of the queue is cleared so that later failures do
  // not show stale text.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// Splits a token at its last two dots: header, payload and signature.
struct TokenParts {
  std::string_view header, payload, signature, signed_part;
};

Result<TokenParts> split_token(std::string_view token) {
  size_t last = token.rfind('.');
  // `last == 0` is rejected first: otherwise `last - 1` would wrap to npos and the second search
  // would find the same dot again. For "a.b.c", `last` is 3 and `middle` is 1.
  if (last == std::string_view::npos || last == 0) return fail("InvalidToken");
  size_t middle = token.rfind('.', last - 1);
  if (middle == std::string_view::npos) return fail("InvalidToken");
  TokenParts parts;
  // For "a.b.c" the parts are "a", "b" and "c", and the signed part is "a.b": all text before the
  // last dot.
  parts.header = token.substr(0, middle);
  parts.payload = token.substr(middle + 1, last - middle - 1);
  parts.signature = token.substr(last + 1);
  parts.signed_part = token.substr(0, last);
  return parts;
}

json::ReadResult<JwtHeader> read_header(json::Reader& r) {
  static const json::RecordShape kShape{"Header", {"alg", "kid"}, {true, false}, 1};
  JwtHeader header;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    if (i == 1) {
      TORV_ASSIGN(header.kid, r.optional_string());
      return {};
    }
    // `r.variant` returns the index of the matched name, and that index maps straight back into
    // `kAlgorithms`.
    std::vector<std::string_view> names(kAlgorithms.begin(), kAlgorithms.end());
    TORV_ASSIGN(size_t alg, r.variant(names));
    header.alg = std::string(kAlgorithms[alg]);
    return {};
  }));
  return header;
}

// Reads an optional text member; a member of another type fails.
Result<std::optional<std::string>> text_member(const json::Value& object, const char* name) {
  auto it = object.find(name);
  // A JSON null counts as absent, the same as a missing member.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid type for `") + name + "`");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> required_text(const json::Value& object, const char* name) {
  TORV_ASSIGN(auto value, text_member(object, name));
  if (!value) return fail(std::string("missing field `") + name + "`");
  return *value;
}

Result<Jwk> read_jwk(const json::Value& v) {
  if (!v.is_object()) return fail("a key is not an object");
  Jwk key;
  TORV_ASSIGN(key.kid, text_member(v, "kid"));
  TORV_ASSIGN(key.kty, required_text(v, "kty"));
  // Only an RSA key keeps its parameters. For EC, oct and OKP keys the members are only checked
  // for presence and then discarded.
  if (key.kty == "RSA") {
    TORV_ASSIGN(key.n, required_text(v, "n"));
    TORV_ASSIGN(key.e, required_text(v, "e"));
  } else if (key.kty == "EC") {
    TORV_TRY(required_text(v, "crv"));
    TORV_TRY(required_text(v, "x"));
    TORV_TRY(required_text(v, "y"));
  } else if (key.kty == "oct") {
    TORV_TRY(required_text(v, "k"));
  } else if (key.kty == "OKP") {
    TORV_TRY(required_text(v, "crv"));
    TORV_TRY(required_text(v, "x"));
  } else {
    // An unknown `kty` fails this key and with it the whole key set.
    return fail("unknown variant `" + key.kty + "`, expected one of `EC`, `RSA`, `oct`, `OKP`");
  }
  return key;
}

bool audience_matches(const json::Value& aud, const std::string& wanted) {
  if (aud.is_string()) return aud.get<std::string>() == wanted;
  // For an array `aud`, any one string element equal to `wanted` is enough.
  for (const auto& one : aud) {
    if (one.is_string() && one.get<std::string>() == wanted) return true;
  }
  return false;
}

// True when the claim is present in the form the checks can use.
bool claim_present(const json::Value& claims, const std::string& name) {
  auto it = claims.find(name);
  if (it == claims.end()) return false;
  // `exp` and `nbf` count only as unsigned integers, so `-5` or `1.5` is treated as absent. That
  // makes a required `exp` report "Missing required claim".
  if (name == "exp" || name == "nbf") return it->is_number_unsigned();
  if (name == "aud") {
    if (it->is_string()) return true;
    // An array `aud` counts as present only if every element is a string.
    if (!it->is_array()) return false;
    for (const auto& one : *it) {
      if (!one.is_string()) return false;
    }
    return true;
  }
  return it->is_string();
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // Each 3 bytes become 4 symbols; a leftover of 1 byte gives 2 symbols and a leftover of 2 bytes
  // gives 3. For example, n = 1 reserves 2, n = 2 reserves 3 and n = 3 reserves 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3F];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    if (rest == 2) out += kAlphabet[(v >> 6) & 0x3F];
  }
  return out;
}

Result<std::string> base64url_decode(std::string_view text) {
  // A single symbol carries only 6 bits, less than a byte, so a length of 4k+1 can never decode.
  if (text.size() % 4 == 1) return fail("Base64 error: Invalid input length.");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = symbol_value(static_cast<unsigned char>(text[i]));
    if (v < 0) {
      return fail("Base64 error: Invalid symbol " +
                  std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                  std::to_string(i) + ".");
    }
    // Older bits shift out of the unsigned buffer harmlessly, because only its low `bits` + 8 bits
    // are ever read.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Bits left over below a whole byte must be zero, so each text has one decoding.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    return fail("Base64 error: Invalid last symbol " +
                std::to_string(static_cast<unsigned char>(text.back())) + ", offset " +
                std::to_string(text.size() - 1) + ".");
  }
  return out;
}

Result<JwkSet> read_jwk_set(std::string_view text) {
  TORV_ASSIGN(json::Value doc, json::parse(text));
  if (!doc.is_object()) return fail("a key set is not an object");
  auto keys = doc.find("keys");
  if (keys == doc.end()) return fail("missing field `keys`");
  if (!keys->is_array()) return fail("`keys` is not an array");
  JwkSet set;
  for (const auto& one : *keys) {
    TORV_ASSIGN(Jwk key, read_jwk(one));
    set.keys.push_back(std::move(key));
  }
  return set;
}

Result<JwtHeader> decode_header(std::string_view token) {
  TORV_ASSIGN(TokenParts parts, split_token(token));
  TORV_ASSIGN(std::string json_text, base64url_decode(parts.header));
  auto header = json::read_document<JwtHeader>(json_text, read_header);
  if (!header) return fail("JSON error: " + header.error());
  return std::move(header).value();
}

Result<VerificationKey> verification_key(const Jwk& key) {
  // A non-RSA key is not an error here. It returns without `rsa`, so `verify_signature` later
  // fails it with "InvalidAlgorithm".
  if (key.kty != "RSA") return VerificationKey{key.kty, nullptr, {}};
  TORV_ASSIGN(std::string n, base64url_decode(key.n));
  TORV_ASSIGN(std::string e, base64url_decode(key.e));
  auto built = rsa_key_from_bytes(n, e);
  // Parameters that decode but form no RSA key are kept as `unusable` text instead of failing
  // here. Base64 errors in `n` or `e` do fail here.
  if (!built) return VerificationKey{"RSA", nullptr, built.error()};
  return built;
}

Result<VerificationKey> rsa_key_from_bytes(std::string_view n, std::string_view e) {
  if (n.empty() || e.empty()) return fail("RSA key invalid: empty modulus or exponent");
  auto bn = [](std::string_view bytes) {
    return std::unique_ptr<BIGNUM, decltype(&BN_free)>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()), nullptr),
        BN_free);
  };
  auto bn_n = bn(n), bn_e = bn(e);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  // `BN_bin2bn` reads big-endian bytes. A zero modulus is refused before OpenSSL is asked to build
  // the key.
  if (!bn_n || !bn_e || !build || BN_is_zero(bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get())) {
    return fail("RSA key invalid: " + openssl_error());
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return fail("RSA key invalid: " + openssl_error());
  }
  // The shared pointer takes ownership of `pkey` and frees it with `EVP_PKEY_free` when the last
  // copy goes.
  return VerificationKey{"RSA", std::shared_ptr<EVP_PKEY>(pkey, EVP_PKEY_free), {}};
}

Result<std::string> verify_signature(std::string_view token, const VerificationKey& key) {
  if (key.kty != "RSA") return fail("InvalidAlgorithm");
  TORV_ASSIGN(TokenParts parts, split_token(token));
  // `alg` is read again from the token itself, so an RSA key never verifies a token whose header
  // names another algorithm.
  TORV_ASSIGN(JwtHeader header, decode_header(token));
  if (header.alg != "RS256") return fail("InvalidAlgorithm");
  TORV_ASSIGN(std::string signature, base64url_decode(parts.signature));
  // The signature's base64 is decoded before the key is checked, so a malformed signature is
  // reported ahead of an unusable key.
  if (!key.rsa) return fail(key.unusable.empty() ? "RSA key invalid: no key" : key.unusable);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.rsa.get()) <= 0) {
    return fail("Crypto error: " + openssl_error());
  }
  int verdict = EVP_DigestVerify(
      md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
      reinterpret_cast<const unsigned char*>(parts.signed_part.data()), parts.signed_part.size());
  // The queue is cleared because a mismatch can leave OpenSSL errors behind. Only a verdict of 1
  // passes; 0 means a mismatch and a negative value means an error.
  ERR_clear_error();
  if (verdict != 1) return fail("InvalidSignature");
  // The payload is decoded only after the signature has passed, and it must be valid UTF-8.
  TORV_ASSIGN(std::string payload, base64url_decode(parts.payload));
  if (!text::is_valid_utf8(payload)) return fail("UTF-8 error: invalid utf-8 sequence");
  return payload;
}

Status validate_claims(std::string_view payload, const ClaimRules& rules) {
  auto parsed = json::parse(payload);
  if (!parsed) return fail("JSON error: " + parsed.error());
  const json::Value& claims = *parsed;
  if (!claims.is_object()) return fail("JSON error: the claims are not an object");
  for (const auto& name : rules.required) {
    if (!claim_present(claims, name)) return fail("Missing required claim: " + name);
  }
  std::int64_t now = static_cast<std::int64_t>(rules.now_secs);
  if (claim_present(claims, "exp")) {
    std::uint64_t exp = claims["exp"].get<std::uint64_t>();
    // With now = 1000 and leeway = 60, exp = 939 fails and exp = 940 passes. When `now - leeway`
    // is not positive, the check is skipped.
    if (now - rules.leeway_secs > 0 && exp < static_cast<std::uint64_t>(now - rules.leeway_secs)) {
      return fail("ExpiredSignature");
    }
  }
  if (rules.check_nbf && claim_present(claims, "nbf") &&
      claims["nbf"].get<std::uint64_t>() > static_cast<std::uint64_t>(now + rules.leeway_secs)) {
    return fail("ImmatureSignature");
  }
  if (rules.issuer) {
    // `iss` and `aud` are tested for presence again here, so they stay enforced even when
    // `required` omits them.
    if (!claim_present(claims, "iss")) return fail("Missing required claim: iss");
    if (claims["iss"].get<std::string>() != *rules.issuer) return fail("InvalidIssuer");
  }
  if (rules.audience) {
    if (!claim_present(claims, "aud")) return fail("Missing required claim: aud");
    if (!audience_matches(claims["aud"], *rules.audience)) return fail("InvalidAudience");
  }
  return {};
}

}  // namespace torv::chatgpt
