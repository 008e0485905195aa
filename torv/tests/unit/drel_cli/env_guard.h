#pragma once
// Test helpers: a scratch folder, and clearing the variables the drel lookups read.

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace torv::drel::cli::testing {

// A scratch folder named for these tests.
class ScratchDir : public support::TempDir {
 public:
  ScratchDir() : TempDir("drel-cli-unit") {}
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
