#pragma once
// A whole file mapped read-only into memory. A fresh process pays for every new page of
// heap it touches, while mapped pages of a cached file come in batches and only when read.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/fs.h"

namespace torv::sys {

// Holds the bytes of one file, mapped read-only (or read into memory when the file is not a
// regular file, which cannot be mapped); unmapped when destroyed.
class MappedFile {
 public:
  // Maps the whole file at `path`; an empty file gives no bytes. With `populate` every page
  // is mapped at once, for a caller that reads all of it.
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
  const char* data() const { return mapped_ ? static_cast<const char*>(mapped_) : owned_.data(); }
  // Returns the number of bytes.
  std::size_t size() const { return size_; }

 private:
  void release();
  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string owned_;
};

}  // namespace torv::sys
