// The terminal rule: which characters are replaced, and the stream buffer that applies
// it to everything a command writes, also when a character is cut between two writes.

#include "torv-llm/cli/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace torv::chatgpt::cli {
namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD, what stands for a replaced character

TEST(terminal_text, replaces_controls_and_reordering_marks_only) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"escape sequence and bell",
       "a\x1b]0;x\x07"
       "b",
       "a" + kR + "]0;x" + kR + "b"},
      {"line feed and tab stay, carriage return and DEL go", "a\tb\nc\rd\x7f",
       "a\tb\nc" + kR + "d" + kR},
      {"C1 control in UTF-8",
       "x\xC2\x9B"
       "2J",
       "x" + kR + "2J"},
      {"first and last C1", "\xC2\x80\xC2\x9F", kR + kR},
      {"no-break space and accents stay", "caf\xC3\xA9\xC2\xA0\xC2\xA9",
       "caf\xC3\xA9\xC2\xA0\xC2\xA9"},
      {"embeddings and overrides U+202A-U+202E", "\xE2\x80\xAA\xE2\x80\xAE", kR + kR},
      {"isolates U+2066-U+2069", "\xE2\x81\xA6\xE2\x81\xA9", kR + kR},
      {"neighbours of the ranges stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"ellipsis, dash and emoji stay", "\xE2\x80\xA6\xE2\x80\x94\xF0\x9F\x98\x80",
       "\xE2\x80\xA6\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"stray bytes pass as they are",
       "a\xFF\x9B"
       "b",
       "a\xFF\x9B"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_controls(c.text), c.want);
  }
}

TEST(terminal_text, the_buffer_holds_a_cut_character_until_its_end_comes) {
  std::ostringstream shown;
  {
    TerminalTextBuffer buffer(shown.rdbuf());
    std::ostream out(&buffer);
    out << "Connected: Eve\xE2\x80";  // the first two bytes of U+202E
    out.flush();
    EXPECT_EQ(shown.str(), "Connected: Eve");
    out << "\xAE" << '\x1b' << "[31m\n";
    EXPECT_EQ(shown.str(), "Connected: Eve" + kR + kR + "[31m\n");
    out << "\xC3";  // never finished: written as it is at the end
    EXPECT_TRUE(out);
  }
  EXPECT_EQ(shown.str(), "Connected: Eve" + kR + kR + "[31m\n\xC3");
}

TEST(terminal_text, the_guard_acts_only_on_a_terminal_and_gives_the_buffer_back) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    std::ostringstream stream;
    std::streambuf* own = stream.rdbuf();
    {
      TerminalGuard guard(stream, terminal);
      stream << "a\x1b[2Jb";
    }
    EXPECT_EQ(stream.rdbuf(), own);
    EXPECT_EQ(stream.str(), terminal ? "a" + kR + "[2Jb" : "a\x1b[2Jb");
  }
}

}  // namespace
}  // namespace torv::chatgpt::cli
