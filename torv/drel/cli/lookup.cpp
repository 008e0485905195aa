/*
 * Finds the folders and files drel reads. The source root comes from DREL_HOME, or else from a
 * walk up from the current folder until one holds the vocabulary file. The profile path and the
 * seed lexicon path are built on top of that lookup.
 */
#include "drel/cli/lookup.h"

#include "common/sys/data_root.h"
#include "common/sys/env.h"
#include "common/sys/fs.h"

namespace torv::drel::cli {

namespace {

constexpr const char* kVocabEntry = "datasets/english/vocab.tsv";
constexpr const char* kShippedProfile = "datasets/personal-language/ulmere.json";
constexpr const char* kSeedLexicon = "../torv1.0/ulmere_lexicon_seed.json";
constexpr const char* kNeedsSourceFolder =
    "this command needs the TORV source folder: run it inside `torv/` or set DREL_HOME";

// Returns the folder one level up, or none at the top of the path.
std::optional<std::string> parent_folder(const std::string& folder) {
  if (folder.empty() || folder == "/") return std::nullopt;
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = sys::parent_of(trimmed);
  // When parent_of gives back the folder itself, or nothing, the walk in find_source_root stops
  // here instead of looping forever at the top.
  if (parent.empty() || parent == trimmed) return std::nullopt;
  return parent;
}

}  // namespace

std::optional<std::string> find_source_root() {
  // DREL_HOME is returned without checking that it holds the vocabulary file.
  if (auto home = sys::env_nonempty("DREL_HOME")) return home;
  std::optional<std::string> folder = sys::current_dir();
  while (folder) {
    // The first folder on the way up that holds the vocabulary file wins, so a nearer folder hides
    // an outer one.
    if (sys::exists(sys::join(*folder, kVocabEntry))) return folder;
    folder = parent_folder(*folder);
  }
  return std::nullopt;
}

std::string data_root() { return sys::data_root(); }

std::string profile_path() {
  if (auto p = sys::env_nonempty("DREL_PROFILE")) return *p;
  if (auto src = find_source_root()) return sys::join(*src, kShippedProfile);
  return sys::join(sys::join(sys::join(data_root(), "people"), "default"), "drel.json");
}

Result<std::string> seed_lexicon_path() {
  auto src = find_source_root();
  if (!src) return fail(kNeedsSourceFolder);
  // The lexicon lies one level above the source root. Its existence is not checked here; reading
  // it reports a missing file.
  return sys::join(*src, kSeedLexicon);
}

Status create_profile_dir(const std::string& folder) {
  auto made = sys::make_dirs(folder);
  if (!made) return fail(folder + ": " + made.error().message);
  return {};
}

}  // namespace torv::drel::cli
