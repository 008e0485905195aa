/*
 * Writes cache files through a temporary sibling named after this process, which is renamed over
 * the target only once it is complete. It also stamps a file with its identity (device, inode,
 * size and two times) so that a later run can skip the full check, and it recognises leftover
 * temporaries. replace_by_filling tries to map the new file first; failing that, it fills a string
 * and writes it through replace_through_temp.
 */
#include "drel/engine/index/cache_files.h"

#include "common/sys/fs.h"
#include "common/sys/process.h"

namespace torv::drel::engine {

namespace {

// One hour in nanoseconds, 3.6e12, built in 64 bits because it overflows a 32-bit int.
constexpr std::int64_t kStaleNs = std::int64_t{3600} * 1000000000;

// A change in any of the five fields changes this line, so known_checked then fails and the full
// check runs again.
std::string identity_text(const sys::FileIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
         std::to_string(id.size) + " " + std::to_string(id.modified_ns) + " " +
         std::to_string(id.changed_ns) + "\n";
}

std::string temp_sibling(const std::string& path) {
  return path + ".tmp" + std::to_string(sys::process_id());
}

}  // namespace

bool write_new_file(const std::string& tmp, std::string_view data) {
  (void)sys::remove_file(tmp);
  auto file = sys::File::create_new(tmp);
  if (!file) return false;
  return file->write_all(data) && file->close();
}

bool replace_through_temp(const std::string& path, std::string_view data) {
  const std::string tmp = temp_sibling(path);
  if (write_new_file(tmp, data) && sys::rename_over(tmp, path)) return true;
  (void)sys::remove_file(tmp);
  return false;
}

bool replace_by_filling(const std::string& path, std::size_t size,
                        const std::function<void(char*)>& fill) {
  const std::string tmp = temp_sibling(path);
  (void)sys::remove_file(tmp);
  auto out = sys::MappedOutput::create(tmp, size);
  if (!out) {
    (void)sys::remove_file(tmp);
    std::string bytes(size, '\0');
    fill(bytes.data());
    return replace_through_temp(path, bytes);
  }
  if (size != 0) fill(out->data());
  if (out->finish(size) && sys::rename_over(tmp, path)) return true;
  (void)sys::remove_file(tmp);
  return false;
}

void remember_checked(const std::string& stamp_path, const std::string& path) {
  auto identity = sys::file_identity(path);
  if (identity) (void)replace_through_temp(stamp_path, identity_text(*identity));
}

bool known_checked(const std::string& stamp_path, const sys::FileIdentity& identity) {
  auto stamp = sys::MappedFile::open(stamp_path);
  return stamp && stamp->bytes() == identity_text(identity);
}

bool is_temp_name(std::string_view name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  // "a.tmp42" stops at digits == 5 after "tmp" and gives true; a bare "tmp" with no digits gives
  // false because digits equals the size.
  return digits < name.size() && digits >= 3 && name.substr(digits - 3, 3) == "tmp";
}

bool is_stale(const std::string& path) {
  auto modified = sys::modified_ns(path);
  // A file whose modification time cannot be read counts as not stale, so it is kept.
  return modified && sys::wall_ns() - *modified > kStaleNs;
}

}  // namespace torv::drel::engine
