#include "common/sys/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace torv::sys {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// The live mappings, for the bus-error handler: a fixed table it can read without
// allocating. A process maps a handful of files; beyond the table a mapping is still made,
// it only loses the clear message.
struct LiveMapping {
  const char* start = nullptr;
  std::size_t size = 0;
  char path[480] = {};
};
constexpr int kMaxLive = 32;
LiveMapping live[kMaxLive];
bool handler_installed = false;

void write_all(const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void on_bus_error(int signal, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  for (const LiveMapping& m : live) {
    if (m.start == nullptr || at < m.start || at >= m.start + m.size) continue;
    static const char kHead[] = "error: ";
    static const char kTail[] = ": the file was truncated while in use\n";
    write_all(kHead, sizeof kHead - 1);
    write_all(m.path, std::strlen(m.path));
    write_all(kTail, sizeof kTail - 1);
    ::_exit(1);
  }
  // Not a fault of ours: let the default action end the process as it would have.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void install_handler() {
  if (handler_installed) return;
  handler_installed = true;
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGBUS, &action, nullptr);
}

void register_mapping(const void* start, std::size_t size, const std::string& path) {
  install_handler();
  for (LiveMapping& m : live) {
    if (m.start != nullptr) continue;
    std::size_t n = std::min(path.size(), sizeof m.path - 1);
    std::memcpy(m.path, path.data(), n);
    m.path[n] = '\0';
    m.size = size;
    m.start = static_cast<const char*>(start);
    return;
  }
}

void unregister_mapping(const void* start) {
  for (LiveMapping& m : live) {
    if (m.start == start) m.start = nullptr;
  }
}

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

// Checks on the open descriptor, so the file judged is the file read.
Result<void, IoError> require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return fail(IoError{EISDIR, std::strerror(EISDIR)});
  if (!S_ISREG(st.st_mode)) return fail(IoError{EINVAL, "not a regular file"});
  return {};
}

}  // namespace

Result<MappedFile, IoError> MappedFile::open(const std::string& path, bool populate) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(last_error());
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (auto regular = require_regular(st); !regular) return fail(regular.error());
  MappedFile file;
  file.identity_ = identity_of(st);
  if (st.st_size <= 0) return file;
  auto size = static_cast<std::size_t>(st.st_size);
  int flags = MAP_PRIVATE | (populate ? MAP_POPULATE : 0);
  void* addr = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (addr == MAP_FAILED) return fail(last_error());
  file.mapped_ = addr;
  file.size_ = size;
  register_mapping(addr, size, path);
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(other.identity_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    identity_ = other.identity_;
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (mapped_) {
    unregister_mapping(mapped_);
    ::munmap(mapped_, size_);
  }
  mapped_ = nullptr;
  size_ = 0;
}

Result<MappedOutput, IoError> MappedOutput::create(const std::string& path, std::size_t size) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_error());
  ::fchmod(fd, 0600);  // the umask must not widen or narrow it
  MappedOutput out;
  out.fd_ = fd;
  if (size == 0) return out;
  if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) return fail(last_error());
  void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (addr == MAP_FAILED) return fail(last_error());
  // Large folios in the page cache let every later reader map the file with fewer faults;
  // without them the file works the same.
  (void)::madvise(addr, size, MADV_HUGEPAGE);
  out.mapped_ = addr;
  out.size_ = size;
  // Another program may still cut the file short under us.
  register_mapping(addr, size, path);
  return out;
}

MappedOutput::MappedOutput(MappedOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedOutput& MappedOutput::operator=(MappedOutput&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedOutput::~MappedOutput() { release(); }

void MappedOutput::release() {
  if (mapped_) {
    unregister_mapping(mapped_);
    ::munmap(mapped_, size_);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mapped_ = nullptr;
  size_ = 0;
}

Result<void, IoError> MappedOutput::finish(std::size_t size) {
  const int fd = std::exchange(fd_, -1);
  release();
  FdCloser closer{fd};
  if (fd < 0) return fail(IoError{EBADF, std::strerror(EBADF)});
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(last_error());
  return {};
}

Result<FileIdentity, IoError> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(last_error());
  if (auto regular = require_regular(st); !regular) return fail(regular.error());
  return identity_of(st);
}

}  // namespace torv::sys
