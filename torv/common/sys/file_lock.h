#pragma once
// An advisory lock (flock) on a lock file, for writers of one file that must not
// interleave. The lock file exists only while someone holds it: the holder deletes it
// before it lets go, and a process that locked a file already deleted tries again.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/sys/fs.h"

namespace torv::sys {

// How long to wait for another holder, and how often to look again.
struct LockWait {
  std::int64_t timeout_ms = 30000;
  std::int64_t pause_ms = 5;
};

// Proof that this process holds the lock on one lock file; destroying it releases it.
class FileLock {
 public:
  // Takes the lock on `path`, creating the file with `mode`; fails when another holder
  // keeps it past `wait`, or when something that is no regular file stands there.
  static Result<FileLock, IoError> acquire(const std::string& path, unsigned mode = 0600,
                                           LockWait wait = {});
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Returns the lock file's path.
  const std::string& path() const { return path_; }
  // Deletes the lock file and lets go of the lock.
  void release();

 private:
  FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace torv::sys
