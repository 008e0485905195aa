#include "common/sys/marked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
bool fd_holds(int fd, std::string_view mark) {
  std::string content(mark.size() + 1, '\0');
  size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return std::string_view(content.data(), got) == mark;
}

}  // namespace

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

// The opens below never block: a pipe planted at the path reads as no mark at all.
bool holds_mark(const std::string& path, std::string_view mark) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  return f.fd >= 0 && fd_holds(f.fd, mark);
}

bool touch_if_marked(const std::string& path, std::string_view mark) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0 || !fd_holds(f.fd, mark)) return false;
  return ::futimens(f.fd, nullptr) == 0;
}

bool remove_if_marked(const std::string& path, std::string_view mark) {
  if (!holds_mark(path, mark)) return false;
  return remove_file(path).has_value();
}

Result<FileStamp, IoError> stamp_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_error());
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

bool remove_if_unchanged(const std::string& path, const FileStamp& stamp) {
  auto now = stamp_of(path);
  if (!now || now->device != stamp.device || now->inode != stamp.inode ||
      now->modified_ns != stamp.modified_ns) {
    return false;
  }
  return remove_file(path).has_value();
}

}  // namespace torv::sys
