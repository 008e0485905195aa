#pragma once
// Test helpers: a scratch folder, and a guard that restores the environment variables
// and the working folder a test changes.

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "common/sys/fs.h"

namespace torv::drel::cli::testing {

// Creates a fresh folder under /tmp and removes it with its content afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/drel-cli-unit-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Returns the folder's absolute path.
  const std::string& path() const { return path_; }
  // Writes `data` to the relative path `rel`, creating its folders.
  void write(const std::string& rel, const std::string& data) const {
    std::string full = sys::join(path_, rel);
    (void)sys::make_dirs(sys::parent_of(full));
    (void)sys::write_file(full, data);
  }

 private:
  std::string path_;
};

// Sets and clears variables for one test, and restores them and the working folder after.
class EnvGuard {
 public:
  EnvGuard() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd_ = buf;
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!cwd_.empty()) (void)::chdir(cwd_.c_str());
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  // Sets `name` to `value` for the rest of the test.
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Removes `name` for the rest of the test.
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  // Clears every variable the drel lookups read.
  void clear_drel() {
    for (const char* name : {"DREL_HOME", "DREL_PROFILE", "TORV_DATA_DIR", "APPDATA", "HOME",
                             "USERPROFILE", "DREL_CACHE_DIR", "LOCALAPPDATA", "XDG_CACHE_HOME"}) {
      unset(name);
    }
  }
  // Changes the working folder for the rest of the test.
  bool chdir(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* v = ::getenv(name.c_str());
    saved_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
  std::string cwd_;
};

}  // namespace torv::drel::cli::testing
