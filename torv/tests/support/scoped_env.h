#pragma once
// Environment changes for one test, undone when the test ends.

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

namespace torv::support {

// Sets and clears variables and changes the working folder, restoring all of it on destruction.
class ScopedEnv {
 public:
  ScopedEnv() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd_ = buf;
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!cwd_.empty()) (void)::chdir(cwd_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name` to `value` for the rest of the test.
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Removes `name` for the rest of the test.
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  // Sets `name` to `value`, or removes it when there is no value.
  void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      set(name, *value);
    } else {
      unset(name);
    }
  }
  // Changes the working folder for the rest of the test.
  bool chdir(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* v = ::getenv(name.c_str());
    saved_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
  std::string cwd_;
};

}  // namespace torv::support
