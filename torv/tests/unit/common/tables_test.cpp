// The shared tables: the one-pass UTF-8 check and digest, and the frozen text table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tables/digest.h"
#include "common/tables/frozen_text_table.h"
#include "common/text.h"

namespace torv::tables {
namespace {

TEST(scan_text, agrees_with_the_plain_check_and_digest_across_block_edges) {
  const std::string euro = "\xE2\x82\xAC";
  std::vector<std::string> cases = {"",
                                    "plain ascii",
                                    std::string(31, 'a') + euro,
                                    std::string(30, 'a') + euro + std::string(40, 'b'),
                                    std::string(64, 'a') + "\xC3",
                                    std::string(33, 'a') + "\xFF",
                                    std::string(31, 'a') + "\xE2\x82" + std::string(40, 'b'),
                                    euro + euro + std::string(100, 'z') + "caf\xC3\xA9"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    TextScan scan = scan_text(text, text::utf8_sequence_length);
    EXPECT_EQ(scan.utf8, text::is_valid_utf8(text));
    EXPECT_EQ(scan.digest, digest64(text));
  }
  EXPECT_NE(digest64("a"), digest64("b"));
  EXPECT_NE(digest64(""), digest64(std::string(1, '\0')));
}

TEST(frozen_text_table, finds_every_key_and_nothing_else_and_survives_bad_offsets) {
  std::vector<std::string> keys = {"the", "", "cat", "kitten"};
  std::vector<std::uint32_t> offsets{0};
  std::string bytes;
  for (const std::string& k : keys) {
    bytes += k;
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
  }
  auto slots = FrozenTextTable::make_slots(
      keys.size(), [&](std::uint32_t i) { return std::string_view(keys[i]); });
  FrozenTextTable table(
      {slots.data(), slots.size(), offsets.data(), keys.size(), bytes.data(), bytes.size()});
  for (std::uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.find(keys[i]), i);
  EXPECT_FALSE(table.find("dog"));
  // Offsets past the bytes, as only a damaged file has them, read as no key.
  offsets[2] = 1000;
  EXPECT_FALSE(table.key(1));
  EXPECT_FALSE(table.key(9));
  EXPECT_FALSE(table.find(""));
}

}  // namespace
}  // namespace torv::tables
