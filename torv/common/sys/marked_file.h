#pragma once
// Files that carry an owner mark, for locks that are held by existence: create a
// file holding the mark, and act on a file only while it still holds that mark.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/fs.h"

namespace torv::sys {

// Identifies one file at one path: device, inode and last-write time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
};

// Why a marked file was not acted on.
struct MarkError {
  enum class Kind {
    Missing,  // nothing stands at the path, or a link does
    NotOurs,  // the file holds another mark, or is no longer the file that was stamped
    Io,       // the operating system failed; `io` says how
  };
  Kind kind = Kind::Io;
  IoError io;

  // Returns Missing for a failure that found nothing (or a link) at the path, else Io.
  static MarkError from(IoError io);
};

// Creates `path` exclusively (mode 0600) holding `mark`; a failed write removes it again.
Result<void, IoError> create_marked_file(const std::string& path, std::string_view mark);
// Succeeds when the file at `path` (links not followed) holds exactly `mark`.
Result<void, MarkError> holds_mark(const std::string& path, std::string_view mark);
// Sets the last-write time of `path` to now when it holds `mark`.
Result<void, MarkError> touch_if_marked(const std::string& path, std::string_view mark);
// Deletes `path` when it holds `mark`.
Result<void, MarkError> remove_if_marked(const std::string& path, std::string_view mark);
// Returns the stamp of the file at `path` (links not followed).
Result<FileStamp, IoError> stamp_of(const std::string& path);
// Deletes `path` when its stamp still equals `stamp`.
Result<void, MarkError> remove_if_unchanged(const std::string& path, const FileStamp& stamp);

}  // namespace torv::sys
