#pragma once
// Output that may reach a terminal: texts from the issuer and the model API can hold
// control sequences, which are made harmless when (and only when) the stream is a
// terminal. Redirected output keeps its exact bytes.

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace torv::chatgpt::cli {

// Returns `text` with every C0 and C1 control character but line feed and tab (and DEL),
// and the bidirectional embedding, override and isolate controls, replaced by U+FFFD.
std::string scrub_controls(std::string_view text);

// A stream buffer that hands everything written to it on to `target` through
// scrub_controls; a character cut between two writes is held back until its end comes.
class TerminalTextBuffer : public std::streambuf {
 public:
  // Writes to `target`, which must outlive this buffer.
  explicit TerminalTextBuffer(std::streambuf* target) : target_(target) {}
  TerminalTextBuffer(const TerminalTextBuffer&) = delete;
  TerminalTextBuffer& operator=(const TerminalTextBuffer&) = delete;
  // Writes out what is still held back.
  ~TerminalTextBuffer() override { (void)finish(); }

  // Writes out what is held back, even an unfinished character; false when `target` failed.
  bool finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool pass_on(std::string_view more);
  bool write_scrubbed(std::string_view text);

  std::streambuf* target_;
  std::string held_;
};

// Puts the terminal rule in front of `stream` while it lives when `is_terminal` holds,
// and otherwise leaves the stream as it is.
class TerminalGuard {
 public:
  // Installs the rule on `stream`, which must outlive the guard, when `is_terminal`.
  TerminalGuard(std::ostream& stream, bool is_terminal);
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  // Flushes and gives the stream its own buffer back.
  ~TerminalGuard();

 private:
  std::ostream& stream_;
  std::streambuf* original_ = nullptr;
  TerminalTextBuffer buffer_;
};

}  // namespace torv::chatgpt::cli
