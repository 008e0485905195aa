#include "common/sys/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace torv::sys {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

Result<MappedFile, IoError> MappedFile::open(const std::string& path, bool populate) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(IoError{EISDIR, std::strerror(EISDIR)});
  MappedFile file;
  if (!S_ISREG(st.st_mode)) {
    // A pipe or device has no size to map; its bytes are whatever reading the open
    // descriptor gives (opening a pipe again would wait for a writer that is gone).
    char buf[1 << 16];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(last_error());
      if (n == 0) break;
      file.owned_.append(buf, static_cast<std::size_t>(n));
    }
    file.size_ = file.owned_.size();
    return file;
  }
  if (st.st_size <= 0) return file;
  auto size = static_cast<std::size_t>(st.st_size);
  int flags = MAP_PRIVATE | (populate ? MAP_POPULATE : 0);
  void* addr = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (addr == MAP_FAILED) return fail(last_error());
  file.mapped_ = addr;
  file.size_ = size;
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owned_(std::move(other.owned_)) {
  other.owned_.clear();
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::move(other.owned_);
    other.owned_.clear();
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (mapped_) ::munmap(mapped_, size_);
  mapped_ = nullptr;
  size_ = 0;
  owned_.clear();
}

}  // namespace torv::sys
