#include "common/sys/data_root.h"

#include <optional>

#include "common/sys/env.h"
#include "common/sys/fs.h"

namespace torv::sys {

namespace {

// Returns XDG_DATA_HOME when it is usable: the base-directory convention treats a relative
// value as invalid, so it is ignored like an unset one instead of being taken from the
// working folder.
std::optional<std::string> xdg_data_home() {
  auto v = env_nonempty("XDG_DATA_HOME");
  if (!v || v->front() != '/') return std::nullopt;
  return v;
}

}  // namespace

std::string data_root() {
  if (auto dir = env_nonempty("TORV_DATA_DIR")) return *dir;
  // An explicit APPDATA keeps working as before, on any system.
  if (auto app = env_nonempty("APPDATA")) return join(*app, "TORV");
  if (auto xdg = xdg_data_home()) return join(*xdg, "TORV");
  std::string home = ".";
  if (auto h = env_nonempty("HOME")) {
    home = *h;
  } else if (auto u = env_nonempty("USERPROFILE")) {
    home = *u;
  }
  return join(join(join(home, ".local"), "share"), "TORV");
}

}  // namespace torv::sys
