#include "torv-llm/cli/terminal_text.h"

#include <cstdint>

#include "common/text.h"

namespace torv::chatgpt::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Returns true for what a terminal acts on instead of showing: C0 and C1 controls but line
// feed and tab, DEL, and the controls that reorder text (U+202A-U+202E, U+2066-U+2069),
// which can make a line read other than it is.
bool acts_on_terminal(std::uint32_t cp) {
  if (cp == '\n' || cp == '\t') return false;
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Returns how many bytes at the end of `s` begin a UTF-8 sequence whose end has not come.
std::size_t unfinished_tail(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string scrub_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t len = text::utf8_sequence_length(text);
    if (len == 0) {
      out += text.front();  // a stray byte is shown as the terminal shows it
      text.remove_prefix(1);
      continue;
    }
    if (acts_on_terminal(text::decode_utf8(text, len))) {
      out += kReplacement;
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

bool TerminalTextBuffer::write_scrubbed(std::string_view text) {
  std::string out = scrub_controls(text);
  return target_->sputn(out.data(), static_cast<std::streamsize>(out.size())) ==
         static_cast<std::streamsize>(out.size());
}

bool TerminalTextBuffer::pass_on(std::string_view more) {
  held_.append(more);
  std::size_t ready = held_.size() - unfinished_tail(held_);
  bool written = write_scrubbed(std::string_view(held_).substr(0, ready));
  held_.erase(0, ready);
  return written;
}

bool TerminalTextBuffer::finish() {
  // What is left is an unfinished character, which no terminal acts on.
  bool written = write_scrubbed(held_);
  held_.clear();
  return written;
}

TerminalTextBuffer::int_type TerminalTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return pass_on(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

std::streamsize TerminalTextBuffer::xsputn(const char* s, std::streamsize n) {
  return pass_on(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

int TerminalTextBuffer::sync() { return pass_on({}) && target_->pubsync() == 0 ? 0 : -1; }

TerminalGuard::TerminalGuard(std::ostream& stream, bool is_terminal)
    : stream_(stream), buffer_(stream.rdbuf()) {
  if (!is_terminal) return;
  original_ = stream.rdbuf();
  std::ios::iostate state = stream.rdstate();
  stream.rdbuf(&buffer_);
  stream.setstate(state);
}

TerminalGuard::~TerminalGuard() {
  if (original_ == nullptr) return;
  stream_.flush();
  std::ios::iostate state = stream_.rdstate();
  if (!buffer_.finish() || original_->pubsync() != 0) state |= std::ios::badbit;
  stream_.rdbuf(original_);
  stream_.setstate(state);
}

}  // namespace torv::chatgpt::cli
