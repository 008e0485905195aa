// The input packet's exact text and the request that carries it.

#include "torv-llm/provider/input_packet.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace torv::provider {
namespace {

// Fills only the three fields that the packet text shows and leaves the rest of the Analysis at
// its defaults.
drel::engine::Analysis analysis(std::string original, std::string normalised,
                                std::vector<std::string> ambiguities) {
  drel::engine::Analysis a;
  a.original_input = std::move(original);
  a.normalised_input = std::move(normalised);
  a.ambiguities = std::move(ambiguities);
  return a;
}

// The packet is a fixed heading line followed by JSON with keys in alphabetical order, two-space
// indents and no final newline.
TEST(input_packet, golden_text_with_ambiguities) {
  auto a = analysis("wat r u doin", "what r u doing", {"r: are or our?", "u: you"});
  EXPECT_EQ(input_packet_text(a),
            "TORV input packet:\n"
            "{\n"
            "  \"ambiguities\": [\n"
            "    \"r: are or our?\",\n"
            "    \"u: you\"\n"
            "  ],\n"
            "  \"normalised_input\": \"what r u doing\",\n"
            "  \"original_input\": \"wat r u doin\"\n"
            "}");
}

TEST(input_packet, golden_text_without_ambiguities_and_escapes) {
  // Quotes, the newline and the backslash are escaped, while the UTF-8 bytes of the accented
  // letter pass through unchanged.
  auto a = analysis("say \"hi\"\nthen \\ caf\xC3\xA9", "say \"hi\"\nthen \\ caf\xC3\xA9", {});
  EXPECT_EQ(input_packet_text(a),
            "TORV input packet:\n"
            "{\n"
            "  \"ambiguities\": [],\n"
            "  \"normalised_input\": \"say \\\"hi\\\"\\nthen \\\\ caf\xC3\xA9\",\n"
            "  \"original_input\": \"say \\\"hi\\\"\\nthen \\\\ caf\xC3\xA9\"\n"
            "}");
}

TEST(input_packet, empty_input) {
  EXPECT_EQ(input_packet_text(analysis("", "", {})),
            "TORV input packet:\n{\n  \"ambiguities\": [],\n  \"normalised_input\": \"\",\n"
            "  \"original_input\": \"\"\n}");
}

// The request holds one user message with the packet text, no images and no model. Its
// instructions are 231 bytes of valid UTF-8, identical for any analysis, and they mention the
// original_input key.
TEST(input_packet, request_carries_packet_and_instructions) {
  auto a = analysis("x", "x", {});
  chatgpt::ProviderRequest request = build_input_packet(a);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, chatgpt::Role::User);
  EXPECT_EQ(request.messages[0].text, input_packet_text(a));
  EXPECT_TRUE(request.images.empty());
  EXPECT_FALSE(request.model.has_value());
  ASSERT_TRUE(request.instructions.has_value());
  EXPECT_EQ(request.instructions->size(), 231u);
  EXPECT_TRUE(text::is_valid_utf8(*request.instructions));
  EXPECT_EQ(*request.instructions, build_input_packet(analysis("y", "z", {"q"})).instructions);
  EXPECT_NE(request.instructions->find("original_input"), std::string::npos);
}

}  // namespace
}  // namespace torv::provider
