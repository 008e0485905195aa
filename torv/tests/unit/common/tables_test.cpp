// The shared tables: the one-pass UTF-8 check and digest, and the frozen text table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tables/big_allocator.h"
#include "common/tables/digest.h"
#include "common/tables/frozen_text_table.h"
#include "common/text.h"

namespace torv::tables {
namespace {

TEST(scan_text, agrees_with_the_plain_check_and_digest_across_block_edges) {
  const std::string euro = "\xE2\x82\xAC";
  // The cases place a three-byte sequence, or a broken one, so that it runs across or ends at
  // offsets 32 and 64. The broken ones are a truncated lead byte, a 0xFF byte, a sequence cut
  // short, a lone continuation byte, and an encoded surrogate.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string(31, 'a') + euro, true},
      {std::string(30, 'a') + euro + std::string(40, 'b'), true},
      {std::string(64, 'a') + "\xC3", false},
      {std::string(33, 'a') + "\xFF", false},
      {std::string(31, 'a') + "\xE2\x82" + std::string(40, 'b'), false},
      {std::string(8, 'a') + "\x80" + std::string(7, 'a'), false},
      {std::string(16, 'a') + euro + std::string(16, 'a') + "\xED\xA0\x80", false},
      {euro + euro + std::string(100, 'z') + "caf\xC3\xA9", true}};
  // Each case must agree three ways: the plain UTF-8 check, the scan's UTF-8 flag, and the scan's
  // digest against digest64 over the same bytes. The one-pass scan can then stand in for both.
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    TextScan scan = scan_text(text, text::utf8_sequence_length);
    EXPECT_EQ(text::is_valid_utf8(text), valid);
    EXPECT_EQ(scan.utf8, valid);
    EXPECT_EQ(scan.digest, digest64(text));
  }
  EXPECT_NE(digest64("a"), digest64("b"));
  // An empty input and a single NUL byte must digest differently, so the length of the input
  // counts, not just which bytes it holds.
  EXPECT_NE(digest64(""), digest64(std::string(1, '\0')));
}

TEST(digest_stream, equals_the_digest_of_the_pieces_joined) {
  std::string bytes(300, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  // Cuts inside a block, on block edges, empty pieces and one piece of everything.
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {0}, {1}, {63}, {64}, {64, 64}, {5, 70, 70, 200}, {127, 128, 129}, {299}, {300}};
  for (const auto& at : cuts) {
    // The stream is seeded with 7 and compared with digest64 under the same seed.
    tables::DigestStream stream(7);
    std::size_t from = 0;
    // Each cut is an offset, and each piece runs from the previous cut. So {5, 70, 70, 200} feeds
    // 5, 65, 0 and 130 bytes, then the final 100.
    for (std::size_t cut : at) {
      stream.feed(std::string_view(bytes).substr(from, cut - from));
      from = cut;
    }
    stream.feed(std::string_view(bytes).substr(from));
    EXPECT_EQ(stream.finish(), tables::digest64(bytes, 7)) << at.size();
  }
  // A default stream that was fed nothing equals the digest of the empty string under the default
  // seed.
  EXPECT_EQ(tables::DigestStream().finish(), tables::digest64(""));
}

TEST(big_allocator, large_arrays_keep_their_values_as_they_grow_and_shrink) {
  std::vector<std::uint64_t, tables::BigAllocator<std::uint64_t>> values;
  for (std::uint64_t i = 0; i < 600000; ++i) values.push_back(i * 3);  // crosses kBigBlock
  // Shrinking to 1000 and then growing to 400000 with fill 5 checks two things: the first 1000
  // values survive the reallocations, and the new slots take the fill.
  values.resize(1000);
  values.shrink_to_fit();
  values.resize(400000, 5);
  EXPECT_EQ(values[999], 999u * 3);
  EXPECT_EQ(values[1000], 5u);
  EXPECT_EQ(values.back(), 5u);
}

TEST(frozen_text_table, finds_every_key_and_nothing_else_and_survives_bad_offsets) {
  std::vector<std::string> keys = {"the", "", "cat", "kitten"};
  // offsets holds one more entry than keys, and key i spans bytes offsets[i] to offsets[i+1]. So
  // "the" is 0–3, the empty key is 3–3, "cat" is 3–6 and "kitten" is 6–12.
  std::vector<std::uint32_t> offsets{0};
  std::string bytes;
  for (const std::string& k : keys) {
    bytes += k;
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
  }
  auto slots = FrozenTextTable::make_slots(
      keys.size(), [&](std::uint32_t i) { return std::string_view(keys[i]); });
  // The table is built over the test's own offsets and bytes arrays. Changing offsets afterwards
  // therefore changes what the table reads.
  FrozenTextTable table(
      {slots.data(), slots.size(), offsets.data(), keys.size(), bytes.data(), bytes.size()});
  for (std::uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.find(keys[i]), i);
  EXPECT_FALSE(table.find("dog"));
  // Offsets past the bytes, as only a damaged file has them, read as no key.
  offsets[2] = 1000;
  EXPECT_FALSE(table.key(1));
  // Index 9 lies past the four keys and likewise reads as no key.
  EXPECT_FALSE(table.key(9));
  EXPECT_FALSE(table.find(""));
}

}  // namespace
}  // namespace torv::tables
