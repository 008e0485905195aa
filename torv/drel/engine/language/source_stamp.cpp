/*
 * Records which language source files were read and when, in a small text stamp, so that a later
 * run can take the image key without reading the files again. The stamp holds a heading, the key
 * with the read time, then one identity line per source file, or '-' for an absent one.
 * write_source_stamp formats it and read_source_stamp parses it back, rejecting malformed or extra
 * text. trusted_key returns the key only when each file's presence and identity match
 * current_identities and no file changed near the read time.
 */
#include "drel/engine/language/source_stamp.h"

#include <cinttypes>
#include <cstdio>

#include "common/sys/fs.h"
#include "common/tables/digest.h"
#include "drel/engine/index/cache_files.h"

namespace torv::drel::engine {

namespace {

// The order matches the stamp's file lines; index 0 is the vocabulary, which trusted_key requires.
constexpr const char* kFileNames[4] = {"vocab.tsv", "bigrams.tsv", "context_unigrams.tsv",
                                       "context_bigrams.tsv"};
// A stamp whose first line differs from this heading is rejected.
constexpr std::string_view kHeading = "drel language sources 1\n";
// Wider than the time step of any file system we meet (FAT's is two seconds).
constexpr std::int64_t kTimeStepNs = std::int64_t{3} * 1000000000;

// Writes device, inode, size, modified and changed times in nanoseconds, or '-' for a missing
// file.
std::string file_line(const std::optional<sys::FileIdentity>& id) {
  if (!id) return "-\n";
  char line[128];
  std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 "\n",
                id->device, id->inode, id->size, id->modified_ns, id->changed_ns);
  return line;
}

std::string stamp_text(const SourceStamp& stamp) {
  std::string text(kHeading);
  char line[64];
  // The key is written as 16 hex digits, followed by the read time in nanoseconds.
  std::snprintf(line, sizeof line, "%016" PRIx64 " %" PRId64 "\n", stamp.key, stamp.read_at_ns);
  text += line;
  for (const auto& id : stamp.files) text += file_line(id);
  return text;
}

// Reads one line of `text` from `pos` on, moving `pos` past its line feed.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  return line;
}

// A '-' line returns no identity and leaves ok as the caller set it.
std::optional<sys::FileIdentity> parse_identity(const std::string& line, bool& ok) {
  if (line == "-") return std::nullopt;
  sys::FileIdentity id;
  int used = 0;
  // %n records how far parsing got, so any text after the fifth number makes ok false.
  ok = std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%n",
                   &id.device, &id.inode, &id.size, &id.modified_ns, &id.changed_ns, &used) == 5 &&
       static_cast<std::size_t>(used) == line.size();
  return id;
}

}  // namespace

std::string source_stamp_path(const std::string& cache_folder, const std::string& language_folder) {
  char hex[17];
  // The name comes from a digest of the folder path, giving each language folder its own stamp.
  std::snprintf(hex, sizeof hex, "%016" PRIx64, tables::digest64(language_folder));
  return sys::join(cache_folder, std::string("drel-sources-") + hex + ".ok");
}

SourceIdentities current_identities(const std::string& language_folder) {
  SourceIdentities ids;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    auto id = sys::file_identity(sys::join(language_folder, kFileNames[k]));
    // A file whose identity cannot be read stays empty, as if absent.
    if (id) ids[k] = *id;
  }
  return ids;
}

std::optional<std::uint64_t> trusted_key(const SourceStamp& stamp, const SourceIdentities& now) {
  for (std::size_t k = 0; k < now.size(); ++k) {
    const auto& then = stamp.files[k];
    if (then.has_value() != now[k].has_value()) return std::nullopt;
    if (!then) continue;
    if (*then != *now[k]) return std::nullopt;
    // A change within three seconds before the read might not move the file's times, so the stamp
    // is refused; e.g. read at 10 s, a file modified at 8 s fails, one modified at 6 s passes.
    if (then->changed_ns > stamp.read_at_ns - kTimeStepNs ||
        then->modified_ns > stamp.read_at_ns - kTimeStepNs) {
      return std::nullopt;
    }
  }
  // A stamp only ever follows a vocabulary that was read.
  if (!stamp.files[0]) return std::nullopt;
  return stamp.key;
}

std::optional<SourceStamp> read_source_stamp(const std::string& path) {
  auto file = sys::MappedFile::open(path);
  if (!file) return std::nullopt;
  const std::string_view text = file->bytes();
  if (text.substr(0, kHeading.size()) != kHeading) return std::nullopt;
  std::size_t pos = kHeading.size();
  SourceStamp stamp;
  auto head = next_line(text, pos);
  if (!head) return std::nullopt;
  int used = 0;
  const std::string head_text(*head);
  // The width of 16 caps the key at 16 hex digits.
  if (std::sscanf(head_text.c_str(), "%16" SCNx64 " %" SCNd64 "%n", &stamp.key, &stamp.read_at_ns,
                  &used) != 2 ||
      static_cast<std::size_t>(used) != head_text.size()) {
    return std::nullopt;
  }
  for (auto& id : stamp.files) {
    auto line = next_line(text, pos);
    if (!line) return std::nullopt;
    bool ok = true;
    id = parse_identity(std::string(*line), ok);
    if (!ok) return std::nullopt;
  }
  // Any bytes after the last file line reject the whole stamp.
  if (pos != text.size()) return std::nullopt;
  return stamp;
}

// The stamp is replaced through a temporary file, and a failure is ignored.
void write_source_stamp(const std::string& path, const SourceStamp& stamp) {
  (void)replace_through_temp(path, stamp_text(stamp));
}

}  // namespace torv::drel::engine
