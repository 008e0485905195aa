/*
 * Wraps POSIX file calls in Result values whose IoError is built from errno. Whole-file reads
 * check the descriptor with fstat before reading, writes loop over partial writes, and File owns
 * one descriptor that it opens by exclusive creation. atomic_replace takes a per-path lock file,
 * then atomic_replace_locked writes a temporary through File, syncs it and renames it over the
 * target, so readers see either the old content or the new.
 */
#include "common/sys/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/sys/file_lock.h"

namespace torv::sys {

// ENOTDIR counts too: it comes when a folder on the path is a file, so nothing can exist below it.
bool IoError::not_found() const { return code == ENOENT || code == ENOTDIR; }

IoError last_error() {
  // errno is copied first, before strerror or anything else can change it.
  int code = errno;
  return IoError{code, std::strerror(code)};
}

IoError not_regular_error() { return IoError{EINVAL, "not a regular file"}; }

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  // "a"+"b" and "a/"+"b" both give "a/b", and ""+"b" gives "b"; `b` is appended as written, even
  // when it starts with "/".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // "/x" yields "/" rather than "", so the root still counts as a folder part.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

namespace {

// Closes a descriptor when it leaves scope.
struct FdGuard {
  // A negative value means there is nothing to close; write_file sets -1 to take over the close
  // itself.
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void, IoError> write_fd(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so the loop resumes from `done`; a signal that
    // arrives before any byte is written is retried.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::string, IoError> read_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the fstat checks below then
  // reject it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  FdGuard guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(IoError{EISDIR, std::strerror(EISDIR)});
  if (!S_ISREG(st.st_mode)) return fail(not_regular_error());
  const auto too_large = [max_bytes] {
    return IoError{EFBIG, "larger than " + std::to_string(max_bytes) + " bytes"};
  };
  // Fails before allocating when the size reported by stat is already over the limit.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large());
  // Read straight into the result: sized from the file, grown only when the file is longer
  // than it said (a /proc file says 0), with one spare byte to see the end at once.
  std::string out;
  std::size_t used = 0;
  // Example: a 100-byte file gets 101 bytes; the first read fills 100, the second returns 0 into
  // the spare byte, and no resize happens. A reported size of 0 starts at 4096 bytes.
  out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 12);
  while (true) {
    // A full buffer doubles, for example from 4096 to 8192, so a long file that reported size 0
    // costs few reallocations.
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > max_bytes) return fail(too_large());  // it grew while being read
  }
  out.resize(used);
  return out;
}

Result<void, IoError> write_file(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_error());
  FdGuard guard{fd};
  TORV_TRY(write_fd(fd, data));
  // The guard gives up the descriptor so it is closed once, here, and an error from close is
  // returned instead of lost.
  guard.fd = -1;
  if (::close(fd) != 0) return fail(last_error());
  return {};
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat: a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void, IoError> make_dirs(const std::string& path, unsigned mode) {
  if (path.empty() || is_dir(path)) return {};
  std::string parent = parent_of(path);
  // Example: "a/b/c" creates "a", then "a/b", then "a/b/c". For "/", parent_of returns "/" itself,
  // and the parent != path check stops the recursion.
  if (!parent.empty() && parent != path) TORV_TRY(make_dirs(parent, mode));
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Another process may create the folder between is_dir and mkdir; that is success as long as a
    // folder stands there.
    if (errno == EEXIST && is_dir(path)) return {};
    return fail(last_error());
  }
  return {};
}

Result<void, IoError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_error());
  return {};
}

Result<void, IoError> rename_over(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
  return {};
}

Result<std::vector<std::string>, IoError> list_dir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fail(last_error());
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

Result<std::uint64_t, IoError> file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::int64_t, IoError> modified_ns(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(last_error());
  // Example: 5 s and 250 ns give 5000000250.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

Result<void, IoError> set_modified_ns(const std::string& path, std::int64_t ns) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[0].tv_nsec = static_cast<long>(ns % 1000000000);
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(last_error());
  return {};
}

std::optional<std::string> current_dir() {
  std::string buf(4096, '\0');
  // A path longer than the buffer makes getcwd fail with ERANGE, so the buffer doubles and it
  // tries again; any other error gives nullopt.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.c_str());
}

std::optional<std::string> exe_path() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and truncates without reporting it, so a result that fills the
  // whole buffer is rejected as possibly cut.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

Result<File, IoError> File::create_new(const std::string& path, unsigned mode) {
  // O_EXCL makes creation fail with EEXIST when anything, a link included, stands at `path`.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(last_error());
  ::fchmod(fd, static_cast<mode_t>(mode));  // the umask must not widen or narrow it
  return File(fd);
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> File::write_all(std::string_view data) { return write_fd(fd_, data); }

Result<void, IoError> File::sync() {
  if (::fsync(fd_) != 0) return fail(last_error());
  return {};
}

Result<void, IoError> File::close() {
  int fd = fd_;
  // fd_ is cleared before close, so the destructor never closes the number again, even when close
  // fails.
  fd_ = -1;
  if (::close(fd) != 0) return fail(last_error());
  return {};
}

std::string replace_lock_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // Example: "/d/state.json" gives "/d/.state.json.lock", and "x" gives ".x.lock".
  return path.substr(0, name_start) + "." + path.substr(name_start) + ".lock";
}

Result<void, SaveError> atomic_replace(const std::string& path, const std::string& tmp,
                                       std::string_view data, unsigned mode) {
  // Without the lock one writer's step that deletes a leftover temporary file would
  // delete another writer's half-written one, and a rename would move the wrong file.
  auto lock = FileLock::acquire(replace_lock_path(path), mode);
  if (!lock) return fail(SaveError{SaveStep::Lock, lock.error()});
  return atomic_replace_locked(path, tmp, data, mode, *lock);
}

Result<void, SaveError> atomic_replace_locked(const std::string& path, const std::string& tmp,
                                              std::string_view data, unsigned mode,
                                              const FileLock&) {
  (void)remove_file(tmp);  // a leftover of an interrupted save; a missing one is fine
  // Exclusive creation means a `tmp` that reappeared after the remove above fails as step Create
  // instead of being written into.
  auto file = File::create_new(tmp, mode);
  if (!file) return fail(SaveError{SaveStep::Create, file.error()});
  if (auto w = file->write_all(data); !w) return fail(SaveError{SaveStep::Write, w.error()});
  // The data reaches disk before the rename, so `path` never names a file whose bytes are still
  // only in memory.
  if (auto s = file->sync(); !s) return fail(SaveError{SaveStep::Sync, s.error()});
  if (auto r = rename_over(tmp, path); !r) return fail(SaveError{SaveStep::Rename, r.error()});
  // close runs after the rename, and its error is reported under the step Write.
  if (auto c = file->close(); !c) return fail(SaveError{SaveStep::Write, c.error()});
  return {};
}

}  // namespace torv::sys
