#pragma once
// The personal-language profile: protected terms and learnt corrections with their
// edit operations, the JSON file form, saving and learning.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/result.h"
#include "common/sys/file_lock.h"
#include "drel/engine/distance/edit_ops.h"

namespace torv::drel::engine {

// Records one learnt correction.
struct Observation {
  std::string observed;   // what the user wrote, ASCII-lower-cased when learnt
  std::string canonical;  // what was meant, exactly as given
  Trust trust = Trust::ExplicitCorrection;
  std::vector<EditOp> ops;  // edits from canonical to observed
  bool requires_context = false;
  std::string source;  // where the observation came from, e.g. "cli-feedback"
};

// Holds one user's writing memory: protected terms and learnt corrections.
struct Profile {
  std::string profile_id;
  std::uint32_t version = 1;  // raised by one for each appended observation, up to its maximum
  std::vector<std::string> protected_terms;
  std::vector<Observation> observations;  // in the order first learnt
  OpCounts op_counts;                     // from trusted observations only
};

// Returns an empty profile named `profile_id` at version 1.
Profile new_profile(std::string profile_id);

// Returns the profile's JSON form, members in field order.
json::OrderedValue profile_value(const Profile& profile);
// Returns the profile's file text: pretty JSON with a two-space indent and a final line feed.
std::string profile_text(const Profile& profile);
// Returns the temporary sibling of `path` used while saving: its extension becomes "json.tmp".
std::string profile_temp_path(const std::string& path);
// Writes the profile's file text to `path` through its temporary sibling, replacing the
// file whole under the profile's save lock; the target's folder must exist.
Status save_profile(const std::string& path, const Profile& profile);
// Takes the lock that serialises the saves of the profile at `path`; held across a read,
// a change and a save, it keeps another process from losing the change.
Result<sys::FileLock> lock_profile(const std::string& path);
// Saves like save_profile while the caller holds `lock` from lock_profile(path).
Status save_profile_locked(const std::string& path, const Profile& profile,
                           const sys::FileLock& lock);

// Describes one correction to learn: what was written for what, how sure it is, and where
// it came from.
struct Correction {
  std::string observed;
  std::string canonical;
  Trust trust = Trust::ExplicitCorrection;
  std::string source;  // e.g. "cli-feedback"
  bool requires_context = false;
};

// Learns `correction`: appends a new observation or upgrades an untrusted one to a trusted
// level. Returns the correction's edits.
std::vector<EditOp> learn_observation(Profile& profile, const Correction& correction);
// Learns the correction given field by field, as learn_observation(profile, Correction) does.
std::vector<EditOp> learn_observation(Profile& profile, std::string_view observed,
                                      std::string_view canonical, Trust trust,
                                      bool requires_context, std::string_view source);

// Reads an operation name ("name" or {"name": null}).
json::ReadResult<EditOp> read_edit_op(json::Reader& reader);
// Reads a trust level name ("name" or {"name": null}).
json::ReadResult<Trust> read_trust(json::Reader& reader);
// Reads an observation in object or array form; ops, requires_context and source may be absent.
json::ReadResult<Observation> read_observation(json::Reader& reader);
// Reads a profile in object or array form; all five fields are required.
json::ReadResult<Profile> read_profile(json::Reader& reader);
// Reads a whole profile document, or gives the reader's error text with its position.
Result<Profile> parse_profile(std::string_view text);

}  // namespace torv::drel::engine
