// The commands that work on the profile alone: feedback, profile and init-profile.

#include <optional>
#include <string>

#include "common/json/reader.h"
#include "common/sys/file_lock.h"
#include "common/sys/fs.h"
#include "common/text.h"
#include "drel/cli/commands.h"
#include "drel/cli/lookup.h"
#include "drel/cli/open.h"
#include "drel/cli/seed.h"
#include "drel/engine/analysis/result_json.h"
#include "drel/engine/distance/edit_ops.h"
#include "drel/engine/profile/profile.h"

namespace torv::drel::cli {

namespace {

using engine::Trust;

constexpr const char* kFeedbackUsage =
    "usage: drel feedback <observed> <intended> [--trust explicit|confirmed]";

// Returns the trust chosen by the first "--trust" and the argument after it.
Result<Trust> feedback_trust(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--trust") continue;
    if (i + 1 == args.size()) break;
    const std::string& level = args[i + 1];
    if (level == "explicit") return Trust::ExplicitCorrection;
    if (level == "confirmed") return Trust::UserConfirmed;
    return fail("unknown trust level '" + level + "'");
  }
  return Trust::ExplicitCorrection;
}

// Returns `s` with every byte sequence that is not UTF-8 replaced by U+FFFD, so a path
// from the file system can stand in a JSON string.
std::string lossy_utf8(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = text::utf8_sequence_length(std::string_view(s).substr(i));
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

// Creates the folder that will hold `path`, when it names one.
Result<void, sys::IoError> make_parent(const std::string& path) {
  std::string parent = sys::parent_of(path);
  if (parent.empty()) return {};
  return sys::make_dirs(parent);
}

// Counts the observations whose trust level is trusted.
std::uint64_t trusted_count(const engine::Profile& profile) {
  std::uint64_t n = 0;
  for (const auto& observation : profile.observations) {
    if (engine::is_trusted(observation.trust)) ++n;
  }
  return n;
}

// The profile built from a seed lexicon, with the numbers of entries learnt.
struct SeededProfile {
  engine::Profile profile;
  std::uint64_t trusted = 0;
  std::uint64_t untrusted = 0;
};

// Learns every usable seed entry into a fresh "ulmere" profile.
SeededProfile profile_from_seed(const SeedLexicon& seed) {
  SeededProfile out{engine::new_profile("ulmere"), 0, 0};
  out.profile.protected_terms = seed.protected_terms;
  for (const SeedEntry& entry : seed.entries) {
    // Alternatives ("a/b") and chat-export placeholders ("[...]") are not word corrections.
    if (entry.canonical.find('/') != std::string::npos) continue;
    if (entry.observed.find('[') != std::string::npos) continue;
    Trust trust =
        entry.source == "illustrative" ? Trust::ModelPrediction : Trust::RepeatedObservation;
    engine::learn_observation(out.profile, {entry.observed, entry.canonical, trust,
                                            "rz-0.01:" + entry.source, entry.requires_context});
    ++(trust == Trust::RepeatedObservation ? out.trusted : out.untrusted);
  }
  return out;
}

}  // namespace

CommandResult feedback_command(const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(kFeedbackUsage);
  const std::string& observed = args[1];
  const std::string& intended = args[2];
  TORV_ASSIGN(Trust trust, feedback_trust(args));
  std::string path = profile_path();
  std::string parent = sys::parent_of(path);
  if (!parent.empty() && !sys::is_dir(parent)) {
    // The lock file needs the folder; it is made only for a profile that may be saved.
    TORV_TRY(load_profile());
    TORV_TRY(create_profile_dir(parent));
  }
  // Held from the read to the rename, so a concurrent feedback learns on top of this
  // one's result instead of saving over it.
  TORV_ASSIGN(sys::FileLock lock, engine::lock_profile(path));
  TORV_ASSIGN(engine::Profile profile, load_profile());
  std::vector<engine::EditOp> edits =
      engine::learn_observation(profile, {observed, intended, trust, "cli-feedback"});
  TORV_TRY(engine::save_profile_locked(path, profile, lock));

  json::Value recorded = json::Value::object();
  recorded["edits"] = engine::edit_ops_value(edits);
  recorded["intended"] = intended;
  recorded["observed"] = observed;
  recorded["trust"] = engine::trust_value(trust == Trust::UserConfirmed);
  json::Value value = json::Value::object();
  value["profile_version"] = profile.version;
  value["recorded"] = std::move(recorded);
  return value;
}

CommandResult profile_command(const std::vector<std::string>&) {
  TORV_ASSIGN(engine::Profile profile, load_profile());
  json::Value value = json::Value::object();
  value["all_observations"] = static_cast<std::uint64_t>(profile.observations.size());
  value["cost_factors"] =
      engine::cost_factors_value(engine::cost_factors_from_counts(profile.op_counts));
  value["op_counts"] = engine::op_counts_value(profile.op_counts);
  value["profile_id"] = profile.profile_id;
  value["protected_terms"] = profile.protected_terms;
  value["trusted_forms"] = trusted_count(profile);
  value["version"] = profile.version;
  return value;
}

CommandResult init_profile_command(const std::vector<std::string>&) {
  TORV_ASSIGN(std::string seed_path, seed_lexicon_path());
  auto bytes = sys::read_file(seed_path);
  if (!bytes) return fail(seed_path + ": " + bytes.error().message);
  TORV_ASSIGN(json::Value document, json::parse(*bytes));
  SeededProfile seeded = profile_from_seed(seed_from_value(document));

  std::string path = profile_path();
  auto made = make_parent(path);
  if (!made) return fail(made.error().message);
  TORV_TRY(engine::save_profile(path, seeded.profile));

  json::Value value = json::Value::object();
  value["op_counts"] = engine::op_counts_value(seeded.profile.op_counts);
  value["profile"] = lossy_utf8(path);
  value["trusted_forms"] = seeded.trusted;
  value["untrusted_examples"] = seeded.untrusted;
  return value;
}

}  // namespace torv::drel::cli
