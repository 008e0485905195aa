#pragma once
// Where ask finds the engine's data (the data home) and the personal-language profile
// that belongs to the connector profile in use.

#include <optional>
#include <string>

#include "common/result.h"
#include "drel/engine/profile/profile.h"

namespace torv::provider {

// Holds what the data home is found from: DREL_HOME and the running program's path.
struct DataHomeSources {
  std::optional<std::string> drel_home;     // set and valid UTF-8, even empty
  std::optional<std::string> program_path;  // none when the system cannot tell
};

// Returns DREL_HOME and the path of the running program.
DataHomeSources data_home_sources();
// Returns DREL_HOME unchanged, else the first of the program's folder and its ancestors
// that holds datasets/english/vocab.tsv (links followed); none when nothing passes.
std::optional<std::string> find_data_home(const DataHomeSources& sources);
// Returns the data home found from this process's environment and program path.
std::optional<std::string> find_data_home();

// Returns the profile file of the connector profile `name` under `data_home`.
std::string personal_profile_path(const std::string& data_home, const std::string& name);
// Returns the profile used when none is stored: named `name`, five protected terms.
drel::engine::Profile builtin_profile(const std::string& name);
// Reads the profile file of `name`, or gives the built-in profile when nothing (readable)
// stands at its path; errors are "{path}: {reason}".
Result<drel::engine::Profile> load_personal_profile(const std::string& data_home,
                                                    const std::string& name);

}  // namespace torv::provider
