/*
 * Finds the engine's data home and loads the personal-language profile of a connector profile.
 * find_data_home takes DREL_HOME as it stands; otherwise it climbs from the running program's
 * folder upward and stops at the first folder holding the vocabulary file. personal_profile_path
 * builds the profile file's path under that home. load_personal_profile reads and parses that
 * file, and gives builtin_profile when nothing readable stands there.
 */
#include "torv-llm/provider/data_home.h"

#include <utility>

#include "common/sys/env.h"
#include "common/sys/fs.h"
#include "common/text.h"

namespace torv::provider {

namespace {

constexpr const char* kVocabEntry = "datasets/english/vocab.tsv";
constexpr const char* kProfileFolder = "datasets/personal-language";

// Returns true when an entry stands at `path` and its attributes can be read, links
// followed: a dangling link counts as nothing.
bool entry_readable(const std::string& path) { return sys::file_size(path).has_value(); }

// Returns the folder that holds `path`'s last component, or none above the root.
std::optional<std::string> folder_above(const std::string& path) {
  // An empty path or the root has no folder above it, which ends the upward climb in
  // find_data_home.
  if (path.empty() || path == "/") return std::nullopt;
  // Trailing slashes are stripped but one character is kept, so "///" becomes "/" rather than
  // empty.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = sys::parent_of(trimmed);
  // Stopping when the parent equals its input keeps the climb in find_data_home finite at the top
  // of the tree.
  if (parent.empty() || parent == trimmed) return std::nullopt;
  return parent;
}

}  // namespace

DataHomeSources data_home_sources() { return {sys::env_value("DREL_HOME"), sys::exe_path()}; }

std::optional<std::string> find_data_home(const DataHomeSources& sources) {
  // An empty DREL_HOME is returned too, with no check for the vocabulary file.
  if (sources.drel_home) return sources.drel_home;
  if (!sources.program_path) return std::nullopt;
  // For a program at /opt/t/bin/ask this tries /opt/t/bin, then /opt/t, and so on upward.
  for (auto folder = folder_above(*sources.program_path); folder; folder = folder_above(*folder)) {
    if (entry_readable(sys::join(*folder, kVocabEntry))) return folder;
  }
  return std::nullopt;
}

std::optional<std::string> find_data_home() { return find_data_home(data_home_sources()); }

std::string personal_profile_path(const std::string& data_home, const std::string& name) {
  // "default" maps to ulmere.json, and any other name such as "work" maps to work.json.
  std::string file = name == "default" ? "ulmere.json" : name + ".json";
  return sys::join(sys::join(data_home, kProfileFolder), file);
}

drel::engine::Profile builtin_profile(const std::string& name) {
  drel::engine::Profile profile = drel::engine::new_profile(name);
  profile.protected_terms = {"TORV", "Lintforge", "Vexto", "Brimvale", "ChatGPT"};
  return profile;
}

Result<drel::engine::Profile> load_personal_profile(const std::string& data_home,
                                                    const std::string& name) {
  std::string path = personal_profile_path(data_home, name);
  // A missing path or a dangling link gives the built-in profile, but an entry whose contents
  // cannot be read fails at read_file.
  if (!entry_readable(path)) return builtin_profile(name);
  auto bytes = sys::read_file(path);
  if (!bytes) return fail(path + ": " + bytes.error().message);
  if (!text::is_valid_utf8(*bytes)) return fail(path + ": stream did not contain valid UTF-8");
  auto profile = drel::engine::parse_profile(*bytes);
  if (!profile) return fail(path + ": " + profile.error());
  return std::move(profile).value();
}

}  // namespace torv::provider
