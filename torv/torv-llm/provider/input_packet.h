#pragma once
// The input packet: the engine's analysis of the user's message, sent to the model as
// the one user message under a fixed heading, with a fixed instructions text.

#include <string>

#include "drel/engine/analysis/analysis.h"
#include "torv-llm/chatgpt/api/responses.h"

namespace torv::provider {

// Returns the instructions text that goes with every packet (231 bytes).
std::string packet_instructions();
// Returns the packet text: the heading line, then the analysis's texts as pretty JSON.
std::string input_packet_text(const drel::engine::Analysis& analysis);
// Returns the request that carries the packet and the instructions, without a model.
chatgpt::ProviderRequest build_input_packet(const drel::engine::Analysis& analysis);

}  // namespace torv::provider
