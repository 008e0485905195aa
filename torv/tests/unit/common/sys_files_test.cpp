/*
 * Checks the memory-mapped reader and read_file against files written into a temporary folder.
 * MappedFile::open is tried on sizes around page edges, both with and without populate, and its
 * bytes must equal what was written. Its error for a missing path must match read_file's, a folder
 * must fail with EISDIR, and moving by construction or by assignment must carry the bytes and
 * empty the source. read_file is also tried on a large file, an empty file and a /proc file that
 * reports size 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "support/temp_dir.h"

namespace torv::sys {
namespace {

using support::TempDir;

// Contents that cross a page boundary and hold a NUL byte, so nothing stops at either.
std::string sample_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  // Byte i is (i * 131 + 7) % 256, so i = 0 gives 7 and i = 1 gives 138. Because 131 is odd, every
  // 256 consecutive bytes hold each value once, NUL included.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

TEST(mapped_file, maps_whole_files_of_any_size) {
  TempDir dir;
  // The sizes are 0, 1, 4096 and 70001. Against a 4096-byte page they give an empty mapping, a
  // partial page, an exact page, and many pages that end mid-page.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{70001}}) {
    SCOPED_TRACE(size);
    std::string path = dir.file("f" + std::to_string(size));
    std::string bytes = sample_bytes(size);
    ASSERT_TRUE(write_file(path, bytes));
    for (bool populate : {false, true}) {
      auto file = MappedFile::open(path, populate);
      ASSERT_TRUE(file) << file.error().message;
      EXPECT_EQ(file->size(), size);
      // Even the zero-size file is expected to give a non-null data pointer.
      EXPECT_NE(file->data(), nullptr);
      EXPECT_EQ(file->bytes(), bytes);
    }
  }
}

TEST(mapped_file, missing_file_and_folder_fail_like_reading) {
  TempDir dir;
  auto missing = MappedFile::open(dir.file("absent"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  // The mapping error for a missing file must use the same message that read_file gives, so both
  // readers report it in one wording.
  EXPECT_EQ(missing.error().message, read_file(dir.file("absent")).error().message);

  ASSERT_TRUE(make_dirs(dir.file("folder")));
  auto folder = MappedFile::open(dir.file("folder"));
  ASSERT_FALSE(folder);
  // A folder is rejected with errno EISDIR and is not mapped.
  EXPECT_EQ(folder.error().code, EISDIR);
}

TEST(mapped_file, moving_keeps_the_bytes_and_empties_the_source) {
  TempDir dir;
  std::string bytes = sample_bytes(9000);
  ASSERT_TRUE(write_file(dir.file("f"), bytes));
  auto opened = MappedFile::open(dir.file("f"));
  ASSERT_TRUE(opened);
  MappedFile first = std::move(opened).value();
  MappedFile second(std::move(first));
  // The moved-from object must report size 0 and empty bytes, so it holds no mapping after the
  // move.
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(first.bytes(), "");
  EXPECT_EQ(second.bytes(), bytes);
  // A default-constructed MappedFile serves as the target of move assignment.
  MappedFile third;
  third = std::move(second);
  EXPECT_EQ(third.bytes(), bytes);
  EXPECT_EQ(second.size(), 0u);
}

TEST(read_file, reads_files_whose_size_is_unknown_or_zero) {
  TempDir dir;
  std::string bytes = sample_bytes(200000);
  ASSERT_TRUE(write_file(dir.file("big"), bytes));
  EXPECT_EQ(read_file(dir.file("big")).value(), bytes);
  ASSERT_TRUE(write_file(dir.file("empty"), ""));
  EXPECT_EQ(read_file(dir.file("empty")).value(), "");
  // A file of the /proc kind reports size 0 yet has contents.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status);
  // Name: is a field of /proc/self/status, so finding it shows the contents were read despite the
  // reported size of 0.
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace torv::sys
