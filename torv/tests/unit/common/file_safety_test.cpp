// Whole-file reads of hostile paths, the writers' lock and replacing a file under races.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/sys/file_lock.h"
#include "common/sys/fs.h"
#include "support/fifo.h"
#include "support/scratch_test.h"

namespace torv::sys {
namespace {

// Each test works on paths that file() returns for its name under the fixture's scratch folder.
class Scratch : public support::ScratchTest {
 protected:
  Scratch() : ScratchTest("file-safety") {}
};

TEST_F(Scratch, only_regular_files_are_read_whole) {
  ASSERT_TRUE(support::make_fifo(file("pipe")));
  ASSERT_EQ(::symlink("/dev/null", file("device").c_str()), 0);
  ASSERT_TRUE(make_dirs(file("folder")));
  // Opens the pipe after 1500 ms, so a read that blocked on the FIFO would end. The 500 ms check
  // in the loop then fails instead of the test hanging.
  support::FifoReleaser releaser(file("pipe"), 1500);  // frees a reader that waits on it
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {{"pipe", "not a regular file"},
               {"device", "not a regular file"},
               {"folder", "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    // "device" is a symlink to /dev/null, so the kind check applies to the link's target.
    // not_found() must be false so callers do not treat these paths as missing files.
    auto read = read_file(file(c.name));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_FALSE(read.error().not_found());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
  // A link to a regular file is read through.
  ASSERT_TRUE(write_file(file("real"), "text"));
  ASSERT_EQ(::symlink(file("real").c_str(), file("link").c_str()), 0);
  EXPECT_EQ(read_file(file("link")).value(), "text");
}

TEST_F(Scratch, a_size_limit_stops_a_file_that_is_too_long) {
  ASSERT_TRUE(write_file(file("f"), std::string(1000, 'x')));
  // The limit is inclusive. A 1000-byte file reads with a limit of 1000, while a limit of 999
  // fails with a message naming the limit.
  EXPECT_EQ(read_file(file("f"), 1000).value().size(), 1000u);
  auto over = read_file(file("f"), 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "larger than 999 bytes");
}

TEST_F(Scratch, a_held_lock_keeps_others_out_until_released_and_leaves_no_file) {
  const std::string lock_path = file(".f.lock");
  auto held = FileLock::acquire(lock_path);
  ASSERT_TRUE(held) << held.error().message;
  // The second acquire waits with a short LockWait, then gives up while the first lock is still
  // held.
  auto second = FileLock::acquire(lock_path, 0600, LockWait{50, 5});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "another process holds this lock");
  held->release();
  // Releasing removes the lock file, and afterwards the same path can be locked again.
  EXPECT_FALSE(exists(lock_path));
  auto third = FileLock::acquire(lock_path, 0600, LockWait{50, 5});
  EXPECT_TRUE(third);
}

TEST_F(Scratch, a_pipe_in_place_of_the_lock_file_fails_at_once) {
  // A FIFO standing at the lock path is refused with "not a regular file" rather than being opened
  // and waited on.
  ASSERT_TRUE(support::make_fifo(file(".f.lock")));
  auto lock = FileLock::acquire(file(".f.lock"), 0600, LockWait{50, 5});
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "not a regular file");
}

// Four writers each save their own text 100 times, all through the same temporary path, so
// atomic_replace must keep them from using it at once. A reader counts every read that equals none
// of the four texts as torn.
TEST_F(Scratch, racing_replacements_all_succeed_and_readers_see_whole_files) {
  const std::string target = file("t.json");
  const std::string tmp = file(".t.json.tmp");
  constexpr int kWriters = 4, kSaves = 100;
  std::vector<std::string> texts;
  // Lengths of 20000 to 20003 bytes with a different letter for each writer mean that any mix of
  // two texts or any partial file matches none of them.
  for (int w = 0; w < kWriters; ++w) texts.push_back(std::string(20000 + w, char('a' + w)));
  ASSERT_TRUE(atomic_replace(target, tmp, texts[0]));
  std::atomic<int> failures{0}, torn{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      auto text = read_file(target);
      // A failed read is skipped and not counted as torn.
      if (!text) continue;
      bool whole = false;
      for (const auto& t : texts) whole = whole || *text == t;
      if (!whole) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        if (!atomic_replace(target, tmp, texts[w])) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  // done is set only after every writer has joined, so the reader runs for the whole time the
  // writers are saving.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(exists(tmp));
  // After all saves, neither the temporary file nor the lock file at replace_lock_path is left
  // behind.
  EXPECT_FALSE(exists(replace_lock_path(target)));
}

TEST(replace_lock_path, is_a_hidden_sibling) {
  // The lock path is the target's name with a leading dot and ".lock" appended, in the same
  // folder. A bare name gives a bare lock name.
  EXPECT_EQ(replace_lock_path("/a/b/c.json"), "/a/b/.c.json.lock");
  EXPECT_EQ(replace_lock_path("c.json"), ".c.json.lock");
}

}  // namespace
}  // namespace torv::sys
