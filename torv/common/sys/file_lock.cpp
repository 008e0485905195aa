#include "common/sys/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/sys/process.h"

namespace torv::sys {

namespace {

// Opens (or creates) the lock file without following a link and without blocking on
// a pipe planted there.
Result<int, IoError> open_lock_file(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) return fail(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    IoError error = last_error();
    ::close(fd);
    return fail(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_regular_error());
  }
  return fd;
}

// True when `path` still names the file open as `fd`: a holder deletes the lock file
// before releasing it, so a lock won on a deleted file proves nothing.
bool still_named(int fd, const std::string& path) {
  struct stat open_st {
  }, named_st{};
  if (::fstat(fd, &open_st) != 0 || ::lstat(path.c_str(), &named_st) != 0) return false;
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

}  // namespace

Result<FileLock, IoError> FileLock::acquire(const std::string& path, unsigned mode, LockWait wait) {
  const std::int64_t deadline = monotonic_ns() + wait.timeout_ms * 1000000;
  while (true) {
    TORV_ASSIGN(int fd, open_lock_file(path, mode));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (still_named(fd, path)) return FileLock(path, fd);
      ::close(fd);  // its holder deleted it meanwhile: lock the file that stands there now
      continue;
    }
    IoError error = last_error();
    ::close(fd);
    if (error.code != EWOULDBLOCK) return fail(error);
    if (monotonic_ns() > deadline) {
      return fail(IoError{EWOULDBLOCK, "another process holds this lock"});
    }
    sleep_ms(wait.pause_ms);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Deleted while still held, so nobody can lock this file and take it for current.
  (void)::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace torv::sys
