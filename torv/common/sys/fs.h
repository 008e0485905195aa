#pragma once
// Files and folders. Paths are plain strings joined as written; ".." is never resolved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace torv::sys {

// An operating-system failure: errno and the system's text for it.
struct IoError {
  int code = 0;
  std::string message;
  // Returns true when the file or a folder on its path does not exist.
  bool not_found() const;
};

// Returns an IoError for the current errno.
IoError last_error();
// Returns the error for a path where something other than a regular file stands.
IoError not_regular_error();

// No limit on the size of a file read whole.
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

class FileLock;

// Joins `a` and `b` with one "/" (none added when `a` is empty or already ends in one).
std::string join(std::string_view a, std::string_view b);
// Returns the folder part of `path` ("" when it has none).
std::string parent_of(std::string_view path);

// Reads a whole regular file, checked on the descriptor opened without blocking, so a
// pipe or a device in its place fails at once; a file over `max_bytes` fails too.
Result<std::string, IoError> read_file(const std::string& path,
                                       std::size_t max_bytes = kNoSizeLimit);
// Creates or truncates `path` and writes `data` (no flush to disk).
Result<void, IoError> write_file(const std::string& path, std::string_view data);
// Returns true when anything (a link included) stands at `path`.
bool exists(const std::string& path);
// Returns true when `path`, with links followed, is a folder.
bool is_dir(const std::string& path);
// Returns true when `path` itself (links not followed) is a regular file.
bool is_regular_file_nofollow(const std::string& path);
// Creates `path` and every missing parent with `mode`; an existing folder is success.
Result<void, IoError> make_dirs(const std::string& path, unsigned mode = 0700);
// Deletes the file (or link) at `path`.
Result<void, IoError> remove_file(const std::string& path);
// Renames `from` onto `to`, replacing a file there.
Result<void, IoError> rename_over(const std::string& from, const std::string& to);
// Lists the names in a folder (without "." and ".."), in the file system's order.
Result<std::vector<std::string>, IoError> list_dir(const std::string& path);
// Returns a file's size in bytes (links followed).
Result<std::uint64_t, IoError> file_size(const std::string& path);
// Returns a file's last-modification time in nanoseconds since the epoch (links followed).
Result<std::int64_t, IoError> modified_ns(const std::string& path);
// Sets a file's access and modification times to `ns` nanoseconds since the epoch.
Result<void, IoError> set_modified_ns(const std::string& path, std::int64_t ns);
// Returns the current working folder.
std::optional<std::string> current_dir();
// Returns the absolute path of the running program.
std::optional<std::string> exe_path();

// A file opened for writing; closed when destroyed.
class File {
 public:
  // Creates `path` for writing; fails when anything exists there.
  static Result<File, IoError> create_new(const std::string& path, unsigned mode = 0600);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Writes all of `data`.
  Result<void, IoError> write_all(std::string_view data);
  // Flushes the file's data to stable storage.
  Result<void, IoError> sync();
  // Closes the file.
  Result<void, IoError> close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Where an atomic replacement failed.
enum class SaveStep { Lock, Create, Write, Sync, Rename };

// A failed atomic replacement: the step and the system's error.
struct SaveError {
  SaveStep step;
  IoError error;
};

// Returns the lock file that serialises the writers of `path`: ".{name}.lock" beside it.
std::string replace_lock_path(const std::string& path);

// Replaces `path` whole under its writers' lock (see atomic_replace_locked); a lock that
// another writer keeps past the wait fails as the step Lock.
Result<void, SaveError> atomic_replace(const std::string& path, const std::string& tmp,
                                       std::string_view data, unsigned mode = 0600);
// Replaces `path` whole while the caller holds `lock` on replace_lock_path(path): deletes
// a leftover `tmp` (no live writer owns it), creates it exclusively with `mode`, writes
// `data`, flushes it to disk, renames it over `path`, then closes it. After a failure
// `path` is unchanged; a failed write, flush or rename leaves `tmp` behind.
Result<void, SaveError> atomic_replace_locked(const std::string& path, const std::string& tmp,
                                              std::string_view data, unsigned mode,
                                              const FileLock& lock);

}  // namespace torv::sys
