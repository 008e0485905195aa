/*
 * MappedOutput::create makes a file of the given size and exposes it as writable memory through
 * data(). finish(n) cuts the file to the n bytes actually written. The new file gets mode 0600,
 * and a size of zero needs no mapping, so data() is nullptr. create fails on any path where a file
 * or a symlink already stands and leaves the target's contents unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "support/temp_dir.h"

namespace torv::sys {
namespace {

TEST(mapped_output, writes_through_the_mapping_and_cuts_the_file_to_its_size) {
  support::TempDir dir;
  const std::string path = dir.file("out.bin");
  auto out = MappedOutput::create(path, 8192);
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), 8192u);
  std::memcpy(out->data(), "records", 7);
  ASSERT_TRUE(out->finish(7));
  EXPECT_EQ(read_file(path).value(), "records");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(mapped_output, an_empty_file_needs_no_mapping) {
  support::TempDir dir;
  auto out = MappedOutput::create(dir.file("empty"), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data(), nullptr);
  ASSERT_TRUE(out->finish(0));
  EXPECT_EQ(read_file(dir.file("empty")).value(), "");
}

TEST(mapped_output, never_writes_over_what_stands_at_the_path) {
  support::TempDir dir;
  ASSERT_TRUE(write_file(dir.file("victim"), "precious"));
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
  for (const char* name : {"victim", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MappedOutput::create(dir.file(name), 16));
  }
  EXPECT_EQ(read_file(dir.file("victim")).value(), "precious");
}

}  // namespace
}  // namespace torv::sys
