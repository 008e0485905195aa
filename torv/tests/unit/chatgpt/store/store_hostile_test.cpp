// The store's files against hostile paths and racing writers: pipes and devices in
// place of a record, records too long to be ours, leftover temporary files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/sys/fs.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "torv-llm/chatgpt/store/store.h"
#include "unit/chatgpt/store/sample_credentials.h"

namespace torv::chatgpt {
namespace {

// Each test gets its own scratch folder, so records written by one test never meet another.
class StoreHostileFiles : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-store-files"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }
  std::string file(const std::string& name) const { return sys::join(dir_, name); }

  Credentials sample(const std::string& access) const {
    Credentials c = testing_chatgpt::sample_credentials("https://auth.example.com");
    c.access_token = access;
    c.scopes = {"openid"};
    return c;
  }
  std::string dir_;
};

// credentials.json is a FIFO and host.json a symlink to /dev/null, and both loads must fail by
// file type. The 500 ms limit sits under the 1500 passed to the releaser, so the check shows the
// load did not wait on the FIFO.
TEST_F(StoreHostileFiles, a_record_that_is_no_regular_file_fails_at_once_naming_it) {
  ASSERT_TRUE(support::make_fifo(file("credentials.json")));
  ASSERT_EQ(::symlink("/dev/null", file("host.json").c_str()), 0);
  support::FifoReleaser releaser(file("credentials.json"), 1500);
  auto start = std::chrono::steady_clock::now();
  auto credentials = load_credentials(dir_);
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error(), file("credentials.json") + ": not a regular file");
  auto host = load_host(dir_);
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), file("host.json") + ": not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(StoreHostileFiles, a_record_over_one_mebibyte_is_not_read) {
  std::string text = write_credentials(sample("at"));
  // Padding goes in before the closing brace so the JSON stays valid. The added count makes the
  // file 2^20 + 1 bytes, one past the limit.
  text.insert(text.size() - 1, std::string((std::size_t{1} << 20) - text.size() + 1, ' '));
  ASSERT_TRUE(sys::write_file(file("credentials.json"), text));
  auto loaded = load_credentials(dir_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), file("credentials.json") + ": larger than 1048576 bytes");
  text.erase(text.size() - 2, 1);  // exactly 1 MiB is still a record
  ASSERT_TRUE(sys::write_file(file("credentials.json"), text));
  EXPECT_TRUE(load_credentials(dir_));
}

TEST_F(StoreHostileFiles, removing_the_credentials_also_removes_a_leftover_temporary_file) {
  ASSERT_TRUE(save_credentials(dir_, sample("at")));
  // A leftover temporary file with newer content must not survive the removal, and no lock file
  // may be left behind either.
  ASSERT_TRUE(sys::write_file(file(".credentials.json.tmp"), write_credentials(sample("newer"))));
  ASSERT_TRUE(remove_credentials(dir_));
  EXPECT_FALSE(sys::exists(file("credentials.json")));
  EXPECT_FALSE(sys::exists(file(".credentials.json.tmp")));
  EXPECT_FALSE(sys::exists(file(".credentials.json.lock")));
  // Only the temporary file left: removed all the same; a missing folder is no error.
  ASSERT_TRUE(sys::write_file(file(".credentials.json.tmp"), "{"));
  ASSERT_TRUE(remove_credentials(dir_));
  EXPECT_FALSE(sys::exists(file(".credentials.json.tmp")));
  EXPECT_TRUE(remove_credentials(file("missing")));
}

// Four threads each save 50 times into the same folder. Every save must succeed, the final record
// must load whole, and nothing but the record may remain.
TEST_F(StoreHostileFiles, racing_saves_all_succeed_and_leave_one_whole_record) {
  constexpr int kWriters = 4, kSaves = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        if (!save_credentials(dir_, sample("at-" + std::to_string(w)))) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  auto loaded = load_credentials(dir_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  // Any writer may have saved last, so only the "at-" prefix of the access token is checked.
  EXPECT_EQ((*loaded)->access_token.rfind("at-", 0), 0u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    left.push_back(e.path().filename().string());
  }
  // No temporary or lock file from any writer is left in the folder.
  EXPECT_EQ(left, std::vector<std::string>{"credentials.json"});
}

}  // namespace
}  // namespace torv::chatgpt
