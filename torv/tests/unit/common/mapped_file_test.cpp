// Mapped files: only regular files are mapped, without blocking, and a mapping that its
// file shrinks under ends the process with a clear message instead of a bus error.

#include "common/sys/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/sys/fs.h"
#include "support/scratch_test.h"

namespace torv::sys {
namespace {

class MappedFileTest : public support::ScratchTest {
 protected:
  MappedFileTest() : ScratchTest("mapped-file-test") {}
};

TEST_F(MappedFileTest, refuses_fifos_and_devices_without_blocking) {
  // A FIFO with no writer would block a blocking open; /dev/zero would never end.
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", file("zero").c_str()), 0);
  for (const char* name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    auto mapped = MappedFile::open(file(name), true);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().message, "not a regular file");
  }
  EXPECT_FALSE(file_identity(file("fifo")));
}

TEST_F(MappedFileTest, identity_changes_with_the_file) {
  ASSERT_TRUE(write_file(file("f"), "one"));
  auto first = MappedFile::open(file("f"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->identity(), file_identity(file("f")).value());
  ASSERT_TRUE(write_file(file("f"), "two!"));
  EXPECT_NE(first->identity(), file_identity(file("f")).value());
}

TEST_F(MappedFileTest, a_file_truncated_under_its_mapping_ends_the_process_clearly) {
  const std::string path = file("shrinks");
  ASSERT_TRUE(write_file(path, std::string(1 << 16, 'x')));
  EXPECT_EXIT(
      {
        auto mapped = MappedFile::open(path);
        if (!mapped || ::truncate(path.c_str(), 0) != 0) std::_Exit(3);
        volatile char c = mapped->data()[40000];
        (void)c;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "error: .*shrinks: the file was truncated while in use");
}

}  // namespace
}  // namespace torv::sys
