// Marked files say why they were not acted on: nothing there, another holder's file,
// or a failure of the system.

#include "common/sys/marked_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/sys/fs.h"
#include "support/temp_dir.h"

namespace torv::sys {
namespace {

using Kind = MarkError::Kind;

// The mark this test writes into its own files; "theirs" is written with a different mark, so
// every check can tell the two holders apart.
constexpr std::string_view kMark = "holder 1";

// Returns the kind of failure of `result`, or none when it succeeded.
std::optional<Kind> kind_of(const Result<void, MarkError>& result) {
  // Turning a result into an optional kind lets success and every kind of failure be compared in
  // one EXPECT_EQ.
  if (result) return std::nullopt;
  return result.error().kind;
}

TEST(marked_file, each_check_tells_why_it_did_not_act) {
  support::TempDir dir("marked-file");
  ASSERT_TRUE(create_marked_file(dir.file("ours"), kMark));
  ASSERT_TRUE(write_file(dir.file("theirs"), "holder 2"));
  // The link points at a file that bears our mark, yet the table below expects Missing for it, so
  // the checks do not count a link to our file as ours.
  ASSERT_EQ(::symlink(dir.file("ours").c_str(), dir.file("link").c_str()), 0);
  // A folder cannot be read as a marked file, so it is expected to fail as Io rather than as
  // NotOurs or Missing.
  ASSERT_TRUE(make_dirs(dir.file("folder")));
  struct Case {
    const char* name;
    std::optional<Kind> want;
  } cases[] = {
      {"ours", std::nullopt},  {"theirs", Kind::NotOurs}, {"gone", Kind::Missing},
      {"link", Kind::Missing}, {"folder", Kind::Io},
  };
  // The read-only check and the touch must give the same kind for each case, so one table serves
  // both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind_of(holds_mark(dir.file(c.name), kMark)), c.want);
    EXPECT_EQ(kind_of(touch_if_marked(dir.file(c.name), kMark)), c.want);
  }
  // Removal refuses a file that carries another mark and leaves it in place; only the file bearing
  // kMark is deleted.
  EXPECT_EQ(kind_of(remove_if_marked(dir.file("theirs"), kMark)), Kind::NotOurs);
  EXPECT_TRUE(exists(dir.file("theirs")));
  EXPECT_EQ(kind_of(remove_if_marked(dir.file("ours"), kMark)), std::nullopt);
  EXPECT_FALSE(exists(dir.file("ours")));
}

TEST(marked_file, a_stamped_file_is_removed_only_while_unchanged) {
  support::TempDir dir("marked-file");
  const std::string path = dir.file("lock");
  ASSERT_TRUE(create_marked_file(path, kMark));
  auto stamp = stamp_of(path);
  ASSERT_TRUE(stamp);
  // Moving the modification time one second (1,000,000,000 ns) forward makes the earlier stamp
  // stale, so removal reports NotOurs and the file stays.
  ASSERT_TRUE(set_modified_ns(path, stamp->modified_ns + 1'000'000'000));
  EXPECT_EQ(kind_of(remove_if_unchanged(path, *stamp)), Kind::NotOurs);
  EXPECT_TRUE(exists(path));
  auto fresh = stamp_of(path);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(kind_of(remove_if_unchanged(path, *fresh)), std::nullopt);
  // Repeating the removal with the same fresh stamp finds no file, so it reports Missing.
  EXPECT_EQ(kind_of(remove_if_unchanged(path, *fresh)), Kind::Missing);
}

}  // namespace
}  // namespace torv::sys
