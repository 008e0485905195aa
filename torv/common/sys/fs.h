#pragma once
// Files and folders. Paths are plain strings joined as written; ".." is never resolved.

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

// Joins `a` and `b` with one "/" (none added when `a` is empty or already ends in one).
std::string join(std::string_view a, std::string_view b);
// Returns the folder part of `path` ("" when it has none).
std::string parent_of(std::string_view path);

// Reads a whole file.
Result<std::string, IoError> read_file(const std::string& path);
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
enum class SaveStep { Create, Write, Sync, Rename };

// A failed atomic replacement: the step and the system's error.
struct SaveError {
  SaveStep step;
  IoError error;
};

// Replaces `path` whole: deletes a leftover `tmp`, creates it exclusively with `mode`,
// writes `data`, flushes it to disk, renames it over `path`, then closes it. After a
// failure `path` is unchanged; a failed write, flush or rename leaves `tmp` behind.
Result<void, SaveError> atomic_replace(const std::string& path, const std::string& tmp,
                                       std::string_view data, unsigned mode = 0600);

}  // namespace torv::sys
