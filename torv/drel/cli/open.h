#pragma once
// Opening what the commands work on: the personal-language profile and the engine.

#include "common/result.h"
#include "drel/engine/engine.h"
#include "drel/engine/profile/profile.h"

namespace torv::drel::cli {

// Returns the profile used when neither a profile file nor a source folder exists.
engine::Profile default_profile();

// Reads the profile at `profile_path`, or gives the built-in default profile when nothing
// is there and there is no source folder. Errors name the path and ask for init-profile.
Result<engine::Profile> load_profile();

// Loads the language data of the source folder (or of the data root without one), then
// the profile, and assembles the engine.
Result<engine::Engine> open_engine();

}  // namespace torv::drel::cli
