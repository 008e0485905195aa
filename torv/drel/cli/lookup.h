#pragma once
// Where drel finds its source folder, data root, profile file and seed lexicon. Every
// lookup reads the environment and the file system afresh; nothing is cached.

#include <optional>
#include <string>

#include "common/result.h"

namespace torv::drel::cli {

// Returns DREL_HOME when set, else the first of the current folder and its ancestors
// that holds "datasets/english/vocab.tsv"; none when neither applies.
std::optional<std::string> find_source_root();

// Returns the installed data root, the one folder rule both programs share.
std::string data_root();

// Returns the profile file: DREL_PROFILE, else the source folder's shipped profile,
// else the data root's people/default/drel.json.
std::string profile_path();

// Returns the seed lexicon beside the source folder, or the error asking for a source folder.
Result<std::string> seed_lexicon_path();

// Creates `folder` with all missing parents; fails with "{folder}: {system error}".
Status create_profile_dir(const std::string& folder);

}  // namespace torv::drel::cli
