#pragma once
// A scratch folder for one test: made under the system's temporary folder (TMPDIR
// honoured), owner-only as mkdtemp makes it, and removed with all it holds afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace torv::support {

namespace detail {

// Gives the owner full rights on `dir` and the folders below it, so a test that took
// rights away still has its folder removed.
inline void make_removable(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind)) make_removable(it->path());
  }
}

}  // namespace detail

// A fresh folder whose name starts with a prefix; removed with its content when destroyed.
class TempDir {
 public:
  // Creates the folder "<prefix>-<random>"; path() is empty when that fails.
  explicit TempDir(std::string_view prefix = "torv-test") {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    std::random_device entropy;
    std::mt19937_64 draw((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(draw() % 1000000000));
      if (fs::create_directory(candidate, ec)) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
        path_ = candidate.string();
        return;
      }
      if (ec) return;  // anything but "already there" will not go away by trying again
    }
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    if (std::filesystem::remove_all(path_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
      detail::make_removable(path_);
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Returns the folder's absolute path, or "" when it could not be made.
  const std::string& path() const { return path_; }
  // Returns the path of `name` inside the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `data` to `relative` below the folder, creating its folders; fails the test when
  // that cannot be done.
  void write(std::string_view relative, std::string_view data) const {
    if (path_.empty()) {
      ADD_FAILURE() << "no scratch folder to write " << relative << " in";
      return;
    }
    const std::filesystem::path full = file(relative);
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (ec || !out) ADD_FAILURE() << "cannot write " << full.string();
  }

 private:
  std::string path_;
};

}  // namespace torv::support
