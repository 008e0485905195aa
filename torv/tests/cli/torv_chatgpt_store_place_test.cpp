// Runs the built torv-chatgpt with nothing but HOME set and checks where the store lands.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Returns the permission bits of `path`, or -1 when it cannot be read.
int mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

TEST(torv_chatgpt_store_place, status_with_only_home_writes_under_local_share) {
  const torv::support::TempDir temp("torv-chatgpt-place");
  ASSERT_FALSE(temp.path().empty());
  const std::string& base = temp.path();
  const std::string home = base + "/home";
  fs::create_directories(home);
  fs::create_directories(base + "/scratch");

  auto r =
      torv::support::run(TORV_CHATGPT_BIN, {"status"}, {{"HOME", home}}, {base, base + "/scratch"});
  const std::string store = home + "/.local/share/TORV/chatgpt";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Profile 'default': not connected. Run `torv-chatgpt --profile <name> "
            "connect`.\nStorage: " +
                store + "\n");
  // Every folder the store had to create, and its file, are the user's alone.
  for (const char* dir :
       {"/.local", "/.local/share", "/.local/share/TORV", "/.local/share/TORV/chatgpt"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(mode_of(home + dir), 0700);
  }
  EXPECT_EQ(mode_of(store + "/host.json"), 0600);
  EXPECT_NE(torv::support::read_text(store + "/host.json").find("\"ext_agent_host_id\": "),
            std::string::npos);
  EXPECT_FALSE(torv::support::file_exists(home + "/AppData"));
}

}  // namespace
