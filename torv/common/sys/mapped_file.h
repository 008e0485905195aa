#pragma once
// A whole file mapped read-only into memory. A fresh process pays for every new page of
// heap it touches, while mapped pages of a cached file come in batches and only when read.
//
// Only regular files are mapped: a pipe or a device in place of a data file would block or
// never end. A mapped file that another program shrinks while it is in use would raise a
// bus error on the next read past its new end; instead the process ends with exit status 1
// and the message "error: {path}: the file was truncated while in use".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/fs.h"

namespace torv::sys {

// Names one version of a file: a rewrite, truncation or replacement changes it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified_ns == o.modified_ns && changed_ns == o.changed_ns;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// Holds the bytes of one regular file, mapped read-only; unmapped when destroyed.
class MappedFile {
 public:
  // Maps the whole file at `path`; an empty file gives no bytes. With `populate` every page
  // is mapped at once, for a caller that reads all of it. Anything but a regular file
  // fails without blocking.
  static Result<MappedFile, IoError> open(const std::string& path, bool populate = false);

  // Makes an empty mapping.
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Returns the file's bytes; valid while this object lives.
  std::string_view bytes() const { return {data(), size_}; }
  // Returns the first byte (never null, also for an empty file).
  const char* data() const { return mapped_ ? static_cast<const char*>(mapped_) : ""; }
  // Returns the number of bytes.
  std::size_t size() const { return size_; }
  // Returns the identity of the file as it was when mapped.
  const FileIdentity& identity() const { return identity_; }

 private:
  void release();
  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  FileIdentity identity_;
};

// Holds a new file being written through a shared writable mapping, which spares the copy
// that writing from memory of our own would make. The file's room is reserved on disk
// before it is mapped, so no store into it can fail for want of space (a bus error).
class MappedOutput {
 public:
  // Creates `path` exclusively (owner-only, never through a link) with `size` bytes
  // reserved and mapped for writing; fails where the file system cannot reserve room.
  static Result<MappedOutput, IoError> create(const std::string& path, std::size_t size);

  // Makes an object that holds no file.
  MappedOutput() = default;
  MappedOutput(MappedOutput&& other) noexcept;
  MappedOutput& operator=(MappedOutput&& other) noexcept;
  MappedOutput(const MappedOutput&) = delete;
  MappedOutput& operator=(const MappedOutput&) = delete;
  // Unmaps and closes; the file stays as it is.
  ~MappedOutput();

  // Returns the first of the size() writable bytes (nullptr for a size of 0).
  char* data() { return static_cast<char*>(mapped_); }
  // Returns the number of mapped bytes.
  std::size_t size() const { return size_; }
  // Unmaps the bytes, cuts the file to its first `size` bytes and closes it.
  Result<void, IoError> finish(std::size_t size);

 private:
  void release();
  int fd_ = -1;
  void* mapped_ = nullptr;
  std::size_t size_ = 0;
};

// Returns the identity of the regular file at `path`, or an error.
Result<FileIdentity, IoError> file_identity(const std::string& path);

}  // namespace torv::sys
