#include "torv-llm/cli/terminal_text.h"

#include <iostream>

#include "common/sys/std_streams.h"

namespace torv::chatgpt::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string scrub_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      out += kReplacement;  // U+0080 to U+009F, the C1 controls, in UTF-8
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool is_terminal(const std::ostream& stream) {
  if (&stream == &std::cout) return sys::is_terminal(sys::StandardStream::Output);
  if (&stream == &std::cerr || &stream == &std::clog) {
    return sys::is_terminal(sys::StandardStream::Error);
  }
  return false;
}

std::string for_stream(const std::ostream& stream, std::string_view text) {
  return is_terminal(stream) ? scrub_controls(text) : std::string(text);
}

}  // namespace torv::chatgpt::cli
