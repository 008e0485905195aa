#include "common/sys/marked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace torv::sys {

namespace {

// An open descriptor, closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to a little more than `mark` from `fd` and compares.
Result<void, MarkError> fd_holds(int fd, std::string_view mark) {
  std::string content(mark.size() + 1, '\0');
  size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0) return fail(MarkError{MarkError::Kind::Io, last_error()});
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (std::string_view(content.data(), got) != mark) {
    return fail(MarkError{MarkError::Kind::NotOurs, {}});
  }
  return {};
}

// Opens `path` for reading without following a link and without blocking: a pipe
// planted at the path reads as no mark at all.
Result<int, MarkError> open_nofollow(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(MarkError::from(last_error()));
  return fd;
}

// Deletes `path`; one that is already gone is Missing.
Result<void, MarkError> remove_marked(const std::string& path) {
  auto removed = remove_file(path);
  if (!removed) return fail(MarkError::from(std::move(removed).error()));
  return {};
}

}  // namespace

// A link counts as missing because O_NOFOLLOW refuses it: it is never a lock's own file.
MarkError MarkError::from(IoError io) {
  bool missing = io.not_found() || io.code == ELOOP;
  return MarkError{missing ? Kind::Missing : Kind::Io, std::move(io)};
}

Result<void, IoError> create_marked_file(const std::string& path, std::string_view mark) {
  auto file = File::create_new(path, 0600);
  if (!file) return fail(file.error());
  auto written = file->write_all(mark);
  if (written) written = file->close();
  if (!written) {
    (void)remove_file(path);
    return fail(written.error());
  }
  return {};
}

Result<void, MarkError> holds_mark(const std::string& path, std::string_view mark) {
  TORV_ASSIGN(int opened, open_nofollow(path));
  Fd f{opened};
  return fd_holds(f.fd, mark);
}

Result<void, MarkError> touch_if_marked(const std::string& path, std::string_view mark) {
  TORV_ASSIGN(int opened, open_nofollow(path));
  Fd f{opened};
  TORV_TRY(fd_holds(f.fd, mark));
  if (::futimens(f.fd, nullptr) != 0) return fail(MarkError{MarkError::Kind::Io, last_error()});
  return {};
}

Result<void, MarkError> remove_if_marked(const std::string& path, std::string_view mark) {
  TORV_TRY(holds_mark(path, mark));
  return remove_marked(path);
}

Result<FileStamp, IoError> stamp_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_error());
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

Result<void, MarkError> remove_if_unchanged(const std::string& path, const FileStamp& stamp) {
  auto now = stamp_of(path);
  if (!now) return fail(MarkError::from(std::move(now).error()));
  if (now->device != stamp.device || now->inode != stamp.inode ||
      now->modified_ns != stamp.modified_ns) {
    return fail(MarkError{MarkError::Kind::NotOurs, {}});
  }
  return remove_marked(path);
}

}  // namespace torv::sys
