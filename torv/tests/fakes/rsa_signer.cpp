/*
 * Generates RSA keys with OpenSSL and turns them into compact JSON Web Tokens: sign()
 * base64url-encodes the compact header and payload, signs their dotted join with SHA-256 through
 * signature() and appends that signature. n(), e() and jwk() publish the public half as big-endian
 * bytes, and any OpenSSL failure aborts through die(). test_key() keeps one signer per index
 * behind a mutex.
 */
#include "tests/fakes/rsa_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "common/json/writer.h"

namespace torv::fakes {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "rsa_signer: %s failed\n", what);
  std::abort();
}

std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) die("EVP_PKEY_get_bn_param");
  // BN_num_bytes gives the shortest length, so BN_bn2bin fills the string exactly, big-endian and
  // without leading zero bytes.
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

}  // namespace

std::string b64url(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    // Emits one character per full 6 bits: one byte leaves 2 bits over, two bytes leave 4, three
    // bytes leave none.
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // Leftover bits are padded with zeros into one last character and no '=' follows, so 2 bytes
  // make 3 characters.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

RsaSigner RsaSigner::generate(int bits) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (key == nullptr) die("EVP_PKEY_Q_keygen");
  RsaSigner signer;
  signer.key_.reset(key, EVP_PKEY_free);
  return signer;
}

std::string RsaSigner::n() const { return b64url(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N)); }

std::string RsaSigner::e() const { return b64url(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E)); }

json::Value RsaSigner::jwk(const std::optional<std::string>& kid) const {
  json::Value key = json::Value::object();
  key["kty"] = "RSA";
  key["alg"] = "RS256";
  key["use"] = "sig";
  key["n"] = n();
  key["e"] = e();
  if (kid) key["kid"] = *kid;
  return key;
}

std::string RsaSigner::signature(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &size, bytes, data.size()) != 1) {
    die("EVP_DigestSign");
  }
  std::string sig(size, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &size, bytes,
                     data.size()) != 1) {
    die("EVP_DigestSign");
  }
  // Keeps just the length the second call wrote.
  sig.resize(size);
  return sig;
}

std::string RsaSigner::sign(const json::Value& header, const json::Value& payload) const {
  std::string signed_part =
      b64url(json::write_compact(header)) + "." + b64url(json::write_compact(payload));
  return signed_part + "." + b64url(signature(signed_part));
}

const RsaSigner& test_key(int index) {
  static std::mutex mutex;
  static std::map<int, RsaSigner> keys;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = keys.find(index);
  // std::map never moves its elements, so the returned reference stays valid after later
  // insertions; under the lock, each index generates its key once.
  if (it == keys.end()) it = keys.emplace(index, RsaSigner::generate()).first;
  return it->second;
}

}  // namespace torv::fakes
