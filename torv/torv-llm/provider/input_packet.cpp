/*
 * Builds the request sent to the model for one user message. The engine's analysis becomes a
 * heading followed by pretty JSON, and that text is the only message. A fixed instructions text is
 * attached to it. The instructions are kept as bytes XORed with a per-position key stream, and
 * packet_instructions recovers them by XORing again with the same stream. For this reason scramble
 * and packet_instructions must both use key_byte unchanged.
 */
#include "torv-llm/provider/input_packet.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/json/value.h"
#include "common/json/writer.h"

namespace torv::provider {

namespace {

constexpr std::string_view kHeading = "TORV input packet:\n";

// The key stream that hides the instructions in the program file; not a secret, only
// kept out of a plain look at the file's strings.
constexpr std::uint8_t key_byte(std::size_t i) {
  // The byte depends only on the index i, so both XOR passes use the same byte at each position
  // and cancel out.
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9E3779B9u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return static_cast<std::uint8_t>(x);
}

template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> scramble(const char (&plain)[N]) {
  std::array<std::uint8_t, N - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ key_byte(i));
  }
  return out;
}

// Evaluated by the compiler: only the scrambled bytes reach the program file.
constexpr auto kInstructions = scramble(
    "You receive a TORV input packet: JSON with original_input, normalised_input and "
    "ambiguities. Answer the message the user meant, as normalised_input has it; where a "
    "correction looks wrong, trust original_input. Answer in plain text.");

// Editing the instructions text means updating this count and the length stated in the header
// together.
static_assert(kInstructions.size() == 231, "the instructions text is 231 bytes");

}  // namespace

std::string packet_instructions() {
  std::string text(kInstructions.size(), '\0');
  for (std::size_t i = 0; i < kInstructions.size(); ++i) {
    text[i] = static_cast<char>(kInstructions[i] ^ key_byte(i));
  }
  return text;
}

std::string input_packet_text(const drel::engine::Analysis& analysis) {
  json::Value packet = json::Value::object();
  // The array is created first, so "ambiguities" is still an empty array when the analysis has
  // none.
  packet["ambiguities"] = json::Value::array();
  for (const std::string& line : analysis.ambiguities) packet["ambiguities"].push_back(line);
  packet["normalised_input"] = analysis.normalised_input;
  packet["original_input"] = analysis.original_input;
  return std::string(kHeading) + json::write_pretty(packet);
}

chatgpt::ProviderRequest build_input_packet(const drel::engine::Analysis& analysis) {
  chatgpt::ProviderRequest request;
  // The packet is the single message and has the User role; the model is left for the caller to
  // set.
  request.messages.push_back({input_packet_text(analysis), chatgpt::Role::User});
  request.instructions = packet_instructions();
  return request;
}

}  // namespace torv::provider
