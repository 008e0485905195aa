#pragma once
// A fast non-cryptographic 64-bit digest of bytes, to tell one version of a file from
// another; not a defence against someone who crafts a collision.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace torv::tables {

// Returns the digest of `bytes`, started from `seed`.
std::uint64_t digest64(std::string_view bytes, std::uint64_t seed = 0);

// Computes digest64 of bytes fed piece by piece, equal to digest64 of the pieces joined.
class DigestStream {
 public:
  explicit DigestStream(std::uint64_t seed = 0);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  // Feeds the next piece.
  void feed(std::string_view bytes);
  // Returns the digest of everything fed.
  std::uint64_t finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Tells whether a text is well-formed UTF-8, with its digest64 (seed 0).
struct TextScan {
  bool utf8 = true;
  std::uint64_t digest = 0;
};
// Returns whether `bytes` is well-formed UTF-8 and its digest, in one pass over the bytes.
// `sequence_length` gives the length of the well-formed sequence at the start of its
// argument (0 when there is none).
TextScan scan_text(std::string_view bytes, std::size_t (*sequence_length)(std::string_view));

}  // namespace torv::tables
