#pragma once
// Lays out the language image of a parsed vocabulary and writes its bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drel/engine/image_format.h"
#include "drel/engine/vocab.h"

namespace torv::drel::engine::image {

// Lays the sections out in the order they are added, each at a multiple of 8 bytes. A
// section's bytes are either borrowed (they must outlive the writer) or handed over.
class Writer {
 public:
  // Lays out the image of `vocab`, which holds only parsed tables and must outlive this.
  Writer(const Vocab& vocab, std::uint64_t key);

  // Adds borrowed bytes.
  void borrow(Section s, const void* data, std::size_t bytes) {
    size_ = (size_ + 7) & ~std::size_t{7};
    header_.section[s] = {size_, bytes};
    pieces_.push_back({s, data});
    size_ += bytes;
  }
  template <class T>
  void borrow(Section s, const std::vector<T>& values) {
    borrow(s, values.data(), values.size() * sizeof(T));
  }
  // Adds bytes that the writer keeps.
  template <class T>
  void add(Section s, std::vector<T>&& values) {
    auto held = std::make_shared<std::vector<T>>(std::move(values));
    borrow(s, *held);
    held_.push_back(std::move(held));
  }
  void add(Section s, std::string&& bytes);
  // Returns the header, filled in as the sections are laid out.
  Header& header() { return header_; }
  // Returns the image's size in bytes.
  std::size_t size() const { return size_; }
  // Writes the image to `out` (size() bytes).
  void write_to(char* out);

 private:
  struct Piece {
    Section section;
    const void* data;
  };
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<const void>> held_;
  std::size_t size_ = sizeof(Header);
  Header header_{};
};

}  // namespace torv::drel::engine::image
