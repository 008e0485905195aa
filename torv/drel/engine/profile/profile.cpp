/*
 * Turns a profile (its id, version, protected terms, observations and per-operation counts) into
 * pretty JSON and back, saves it to disk and folds new corrections into it. Writing goes from
 * profile_value to profile_text, and then through a temporary file that is renamed over the
 * profile while a lock is held. save_profile takes that lock itself, and callers that already hold
 * it use save_profile_locked. Reading goes from parse_profile through read_profile, where each
 * record callback is handed the index of a field in the shape's name list and dispatches to a
 * field reader. learn_observation computes a correction's edit operations and updates the
 * observations, counts and version together.
 */
#include "drel/engine/profile/profile.h"

#include <exception>
#include <limits>
#include <utility>

#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "common/text.h"
#include "drel/engine/distance/distance.h"

namespace torv::drel::engine {

namespace {

using json::OrderedValue;
using json::Reader;
using json::ReadResult;
using json::ReadStatus;

// Used for both the saved profile and its lock file: read and write for the owner, read-only for
// others.
constexpr unsigned kProfileMode = 0644;

void saturating_increment(std::uint32_t& count) {
  if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
}

OrderedValue observation_value(const Observation& o) {
  OrderedValue ops = OrderedValue::array();
  for (EditOp op : o.ops) ops.push_back(std::string(edit_op_name(op)));
  OrderedValue v = OrderedValue::object();
  v["observed"] = o.observed;
  v["canonical"] = o.canonical;
  v["trust"] = std::string(trust_name(o.trust));
  v["ops"] = std::move(ops);
  v["requires_context"] = o.requires_context;
  v["source"] = o.source;
  return v;
}

// Appends to `ops` without clearing it, so the caller passes an empty vector for each observation.
ReadStatus read_ops(Reader& r, std::vector<EditOp>& ops) {
  // Most corrections take a few edits: one allocation instead of several regrowths.
  ops.reserve(8);
  return r.array([&]() -> ReadStatus {
    TORV_ASSIGN(EditOp op, read_edit_op(r));
    ops.push_back(op);
    return {};
  });
}

ReadStatus read_strings(Reader& r, std::vector<std::string>& out) {
  return r.array([&]() -> ReadStatus {
    TORV_ASSIGN(std::string s, r.string());
    out.push_back(std::move(s));
    return {};
  });
}

ReadStatus read_observations(Reader& r, std::vector<Observation>& out) {
  return r.array([&]() -> ReadStatus {
    TORV_ASSIGN(Observation o, read_observation(r));
    out.push_back(std::move(o));
    return {};
  });
}

// Reads the op-keyed count map; an unknown name is reported right after its key.
ReadStatus read_op_counts(Reader& r, OpCounts& counts) {
  // Runs on each key before its value is read, so `member` can dereference the parsed name without
  // testing it again.
  auto check = [&](const std::string& key) -> ReadStatus {
    if (!edit_op_from_name(key))
      return fail(r.error(Reader::unknown_variant(key, edit_op_names())));
    return {};
  };
  auto member = [&](const std::string& key) -> ReadStatus {
    TORV_ASSIGN(std::uint32_t count, r.u32());
    counts[*edit_op_from_name(key)] = count;  // a name given twice keeps the last count
    return {};
  };
  return r.object(member, "a map", check);
}

}  // namespace

// Starts at version 1; learn_observation raises it by one for each new observation it adds.
Profile new_profile(std::string profile_id) {
  Profile p;
  p.profile_id = std::move(profile_id);
  p.version = 1;
  return p;
}

// Members are written in insertion order, so the saved file always lists these five keys in this
// order; op_counts keys follow the map's own iteration order.
OrderedValue profile_value(const Profile& profile) {
  OrderedValue terms = OrderedValue::array();
  for (const auto& t : profile.protected_terms) terms.push_back(t);
  OrderedValue observations = OrderedValue::array();
  for (const auto& o : profile.observations) observations.push_back(observation_value(o));
  OrderedValue counts = OrderedValue::object();
  for (const auto& [op, count] : profile.op_counts) counts[std::string(edit_op_name(op))] = count;
  OrderedValue v = OrderedValue::object();
  v["profile_id"] = profile.profile_id;
  v["version"] = profile.version;
  v["protected_terms"] = std::move(terms);
  v["observations"] = std::move(observations);
  v["op_counts"] = std::move(counts);
  return v;
}

std::string profile_text(const Profile& profile) {
  return json::write_pretty(profile_value(profile)) + "\n";
}

// Replaces the last extension of the final path part with ".json.tmp". For example, "/p/user.json"
// gives "/p/user.json.tmp", "a.b.c" gives "a.b.json.tmp", ".prof" (dot at 0) gives
// ".prof.json.tmp", and "dir/" (empty name) gives "dir/.json.tmp".
std::string profile_temp_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(path).substr(name_start);
  if (name.empty() || name == "." || name == "..") return path + ".json.tmp";
  // As for extensions generally, a leading dot starts a hidden name, not an extension.
  const std::size_t dot = name.rfind('.');
  const std::size_t stem_end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return path.substr(0, name_start) + std::string(name.substr(0, stem_end)) + ".json.tmp";
}

Result<sys::FileLock> lock_profile(const std::string& path) {
  auto lock = sys::FileLock::acquire(sys::replace_lock_path(path), kProfileMode);
  // The lock file stands beside the temporary file: failing to make it is failing to
  // make that, and is worded so.
  if (!lock) return fail(profile_temp_path(path) + ": " + lock.error().message);
  return std::move(lock).value();
}

Status save_profile(const std::string& path, const Profile& profile) {
  TORV_ASSIGN(sys::FileLock lock, lock_profile(path));
  return save_profile_locked(path, profile, lock);
}

Status save_profile_locked(const std::string& path, const Profile& profile,
                           const sys::FileLock& lock) {
  // The text is built before any file is touched, so a serialisation exception leaves the disk as
  // it was.
  std::string text;
  try {
    text = profile_text(profile);
  } catch (const std::exception& e) {
    return fail(path + ": " + e.what());
  }
  const std::string tmp = profile_temp_path(path);
  // The temporary file is created exclusively and renamed over the profile, so a reader
  // sees the old or the new file whole, never a part.
  auto saved = sys::atomic_replace_locked(path, tmp, text, kProfileMode, lock);
  if (!saved) {
    const sys::SaveError& e = saved.error();
    // The error names the file that the failing step acted on: the profile for the rename, and the
    // temporary file for every earlier step.
    const std::string& where = e.step == sys::SaveStep::Rename ? path : tmp;
    return fail(where + ": " + e.error.message);
  }
  return {};
}

// Observations are keyed by the ASCII-lowercased observed text, while canonical is stored and
// compared exactly as given. The ops come from an unbounded distance between the lowercased
// canonical and the key; if no distance is found, ops is empty. The ops are returned whether or
// not the profile changes.
std::vector<EditOp> learn_observation(Profile& profile, const Correction& correction) {
  const std::string key = text::ascii_lower(correction.observed);
  const std::string& canonical = correction.canonical;
  const Trust trust = correction.trust;
  const CostFactors defaults = default_cost_factors();
  auto distance =
      weighted_distance(text::ascii_lower(canonical), key, &defaults, kUnbounded, Trace::WithEdits);
  std::vector<EditOp> ops = distance ? std::move(distance->ops) : std::vector<EditOp>{};
  // Counters stop at their maximum: wrapping to 0 would reset what was learnt.
  auto count_ops = [&] {
    for (EditOp op : ops) saturating_increment(profile.op_counts[op]);
  };
  for (Observation& o : profile.observations) {
    // A match needs both the key and the exact canonical, so one observed word can hold several
    // observations with different canonicals.
    if (o.observed != key || o.canonical != canonical) continue;
    // An upgrade to a trusted level counts the operations once; a level never drops.
    if (is_trusted(trust) && !is_trusted(o.trust)) {
      o.trust = trust;
      count_ops();
    }
    // A repeated correction changes neither the version nor the stored ops, even when its trust is
    // raised.
    return ops;
  }
  // A new observation counts its ops only when it is trusted; an untrusted one can still count
  // them later through the upgrade above.
  if (is_trusted(trust)) count_ops();
  profile.observations.push_back(
      Observation{key, canonical, trust, ops, correction.requires_context, correction.source});
  saturating_increment(profile.version);
  return ops;
}

std::vector<EditOp> learn_observation(Profile& profile, std::string_view observed,
                                      std::string_view canonical, Trust trust,
                                      bool requires_context, std::string_view source) {
  return learn_observation(profile, Correction{std::string(observed), std::string(canonical), trust,
                                               std::string(source), requires_context});
}

// The position in the names list becomes the enum value, so that list must keep the enumerators'
// order.
ReadResult<EditOp> read_edit_op(Reader& reader) {
  TORV_ASSIGN(std::size_t index, reader.variant(edit_op_names()));
  return static_cast<EditOp>(index);
}

ReadResult<Trust> read_trust(Reader& reader) {
  TORV_ASSIGN(std::size_t index, reader.variant(trust_names()));
  return static_cast<Trust>(index);
}

// Field indices follow the name list: 0 observed, 1 canonical, 2 trust, 3 ops, 4 requires_context,
// and the default branch takes 5 (source). The flags mark only the first three fields as required,
// so the others keep their defaults when absent.
ReadResult<Observation> read_observation(Reader& reader) {
  static const json::RecordShape kShape{
      "Observation",
      {"observed", "canonical", "trust", "ops", "requires_context", "source"},
      {true, true, true, false, false, false},
      3};
  Observation o;
  TORV_TRY(reader.record(kShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      case 0: {
        TORV_ASSIGN(o.observed, reader.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(o.canonical, reader.string());
        return {};
      }
      case 2: {
        TORV_ASSIGN(o.trust, read_trust(reader));
        return {};
      }
      case 3: return read_ops(reader, o.ops);
      case 4: {
        TORV_ASSIGN(o.requires_context, reader.boolean());
        return {};
      }
      default: {
        TORV_ASSIGN(o.source, reader.string());
        return {};
      }
    }
  }));
  return o;
}

// All five fields are required; the default branch handles index 4, op_counts.
ReadResult<Profile> read_profile(Reader& reader) {
  static const json::RecordShape kShape{
      "Profile",
      {"profile_id", "version", "protected_terms", "observations", "op_counts"},
      {true, true, true, true, true},
      5};
  Profile p;
  TORV_TRY(reader.record(kShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      case 0: {
        TORV_ASSIGN(p.profile_id, reader.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(p.version, reader.u32());
        return {};
      }
      case 2: return read_strings(reader, p.protected_terms);
      case 3: return read_observations(reader, p.observations);
      default: return read_op_counts(reader, p.op_counts);
    }
  }));
  return p;
}

// Any exception raised while reading is turned into a failure that carries its message, so callers
// only ever see a Result.
Result<Profile> parse_profile(std::string_view text) {
  try {
    return json::read_document<Profile>(text, read_profile);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace torv::drel::engine
