/*
 * Reads environment variables as text, counting values that are not valid UTF-8 as absent, and
 * adds checks in layers: not empty, then starting with '/' for XDG variables. local_app_data tries
 * LOCALAPPDATA, XDG_CACHE_HOME and HOME/.cache in that order.
 */
#include "common/sys/env.h"

#include <cstdlib>

#include "common/sys/fs.h"
#include "common/text.h"

namespace torv::sys {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::string> env_nonempty(const char* name) {
  auto v = env_value(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> xdg_base_dir(const char* name) {
  auto v = env_nonempty(name);
  if (!v || v->front() != '/') return std::nullopt;
  return v;
}

std::optional<std::string> local_app_data() {
  if (auto v = env_nonempty("LOCALAPPDATA")) return v;
  if (auto v = xdg_base_dir("XDG_CACHE_HOME")) return v;
  if (auto v = env_nonempty("HOME")) return join(*v, ".cache");
  return std::nullopt;
}

}  // namespace torv::sys
