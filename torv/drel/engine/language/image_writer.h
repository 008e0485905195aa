#pragma once
// Lays out the language image of parsed tables and writes its bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "drel/engine/language/image_format.h"
#include "drel/engine/language/image_tables.h"

namespace torv::drel::engine::image {

// Lays the sections out in a fixed order, each at a multiple of 8 bytes. The sections'
// bytes are the tables' own; they must outlive the writer.
class Writer {
 public:
  // Lays out the image of `tables` under `key`; the fingerprint is set apart.
  Writer(const Tables& tables, std::uint64_t key);

  // Returns the header, filled in as the sections were laid out.
  Header& header() { return header_; }
  const Header& header() const { return header_; }
  // Returns the bytes of section `s` (empty when the image has none).
  std::string_view section(Section s) const;
  // Returns the image's size in bytes.
  std::size_t size() const { return size_; }
  // Writes the image to `out` (size() bytes), its checksum taken on the way.
  void write_to(char* out);

 private:
  void add(Section s, const void* data, std::size_t bytes);
  template <class T>
  void add(Section s, const Array<T>& values) {
    add(s, values.data(), values.size() * sizeof(T));
  }
  std::vector<Section> order_;
  const void* data_[kSectionCount] = {};
  std::size_t size_ = sizeof(Header);
  Header header_{};
};

}  // namespace torv::drel::engine::image
