// Child processes start with the signals this program changes back at their defaults:
// a stub opener records the signals it ignores from /proc/self/status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "common/sys/std_streams.h"
#include "support/temp_dir.h"

namespace torv::sys {
namespace {

// Puts back the parent's SIGPIPE action when the test ends.
class SavedSigpipe {
 public:
  SavedSigpipe() { ::sigaction(SIGPIPE, nullptr, &saved_); }
  ~SavedSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

TEST(child_process, starts_with_sigpipe_at_its_default_though_the_parent_ignores_it) {
  support::TempDir dir;
  const std::string opener = dir.file("opener");
  const std::string record = dir.file("sigign");
  ASSERT_TRUE(write_file(opener, "#!/bin/sh\ngrep '^SigIgn' /proc/self/status > \"$1\"\n"));
  ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  SavedSigpipe saved;
  ignore_broken_pipe();  // as both programs do at start

  auto status = run_and_wait({opener, record});
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(*status, 0);
  auto line = read_file(record);
  ASSERT_TRUE(line);
  // "SigIgn:\t0000000000001000": one bit per signal, SIGPIPE (13) is bit 12.
  unsigned long long ignored =
      std::strtoull(line->substr(line->find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << *line;

  // The parent's own setting is untouched.
  struct sigaction now {};
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace torv::sys
