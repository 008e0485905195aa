#pragma once
// Test helpers: a scratch folder, and clearing the variables the drel lookups read.

#include <string>

#include "common/sys/fs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace torv::drel::cli::testing {

// A scratch folder that can also write files at paths relative to it.
class ScratchDir : public support::TempDir {
 public:
  ScratchDir() : TempDir("drel-cli-unit") {}
  // Writes `data` to the relative path `rel`, creating its folders.
  void write(const std::string& rel, const std::string& data) const {
    std::string full = sys::join(path(), rel);
    (void)sys::make_dirs(sys::parent_of(full));
    (void)sys::write_file(full, data);
  }
};

// Clears every variable the drel lookups read, for the rest of the test.
inline void clear_drel(support::ScopedEnv& env) {
  for (const char* name :
       {"DREL_HOME", "DREL_PROFILE", "TORV_DATA_DIR", "APPDATA", "HOME", "USERPROFILE",
        "DREL_CACHE_DIR", "LOCALAPPDATA", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    env.unset(name);
  }
}

}  // namespace torv::drel::cli::testing
