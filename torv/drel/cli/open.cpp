/*
 * Opens what the commands work on. load_profile reads and validates the profile file, and falls
 * back to a built-in default only when there is no file and no source folder. open_engine picks
 * the language data folder, loads the vocabulary with the deletion cache folder, then loads the
 * profile and builds the engine. Each error names its path and adds a hint.
 */
#include "drel/cli/open.h"

#include <optional>
#include <string>

#include "common/sys/fs.h"
#include "common/text.h"
#include "drel/cli/lookup.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::cli {

namespace {

constexpr const char* kInitHint = "\nRun `drel init-profile` first.";

}  // namespace

engine::Profile default_profile() {
  engine::Profile profile = engine::new_profile("default");
  profile.protected_terms = {"TORV", "Lintforge", "Vexto", "Brimvale", "ChatGPT", "DREL"};
  return profile;
}

Result<engine::Profile> load_profile() {
  std::string path = profile_path();
  // Both tests are needed. With a source folder present, a missing file is reported with the init
  // hint instead of quietly becoming the default, and a file that exists is always read.
  if (!sys::exists(path) && !find_source_root()) return default_profile();
  auto bytes = sys::read_file(path);
  if (!bytes) return fail(path + ": " + bytes.error().message + kInitHint);
  // The encoding is checked before parsing, so bad bytes give their own message rather than a
  // parser error.
  if (!text::is_valid_utf8(*bytes)) {
    return fail(path + ": stream did not contain valid UTF-8" + kInitHint);
  }
  auto profile = engine::parse_profile(*bytes);
  if (!profile) return fail(path + ": " + profile.error() + kInitHint);
  return std::move(profile).value();
}

Result<engine::Engine> open_engine() {
  auto source = find_source_root();
  std::string folder =
      source ? sys::join(*source, "datasets/english") : sys::join(data_root(), "english");
  // The environment's cache folder is read once and serves the image and the index.
  const std::optional<std::string> cache_folder = engine::deletion_cache_folder();
  auto vocab = engine::load_vocab(folder, cache_folder);
  if (!vocab) {
    return fail(vocab.error() + "\nNo language data in " + folder +
                ". Install TORV, or run inside the `torv/` source folder.");
  }
  // The profile loads only after the vocabulary, so missing language data is reported first, even
  // when the profile is broken too.
  TORV_ASSIGN(engine::Profile profile, load_profile());
  return engine::build_engine(std::move(vocab).value(), std::move(profile), cache_folder);
}

}  // namespace torv::drel::cli
