#pragma once
// Output that may reach a terminal: texts from the model API can hold control
// sequences, which are made harmless when (and only when) the stream is a terminal.

#include <ostream>
#include <string>
#include <string_view>

namespace torv::chatgpt::cli {

// Returns `text` with every C0 and C1 control character but line feed and tab (and DEL)
// replaced by U+FFFD.
std::string scrub_controls(std::string_view text);
// Returns true when `stream` is the process's standard output or error and a terminal.
bool is_terminal(const std::ostream& stream);
// Returns `text` scrubbed when `stream` is a terminal, else unchanged.
std::string for_stream(const std::ostream& stream, std::string_view text);

}  // namespace torv::chatgpt::cli
