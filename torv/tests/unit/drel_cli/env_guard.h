#pragma once
// Test helpers: a scratch folder, and clearing the variables the drel lookups read.

#include <stdlib.h>

#include <string>

#include "common/sys/fs.h"
#include "support/scoped_env.h"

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

// Clears every variable the drel lookups read, for the rest of the test.
inline void clear_drel(support::ScopedEnv& env) {
  for (const char* name : {"DREL_HOME", "DREL_PROFILE", "TORV_DATA_DIR", "APPDATA", "HOME",
                           "USERPROFILE", "DREL_CACHE_DIR", "LOCALAPPDATA", "XDG_CACHE_HOME",
                           "XDG_DATA_HOME"}) {
    env.unset(name);
  }
}

}  // namespace torv::drel::cli::testing
