#include "common/sys/data_root.h"

#include "common/sys/env.h"
#include "common/sys/fs.h"

namespace torv::sys {

std::string data_root() {
  if (auto dir = env_nonempty("TORV_DATA_DIR")) return *dir;
  // An explicit APPDATA keeps working as before, on any system.
  if (auto app = env_nonempty("APPDATA")) return join(*app, "TORV");
  if (auto xdg = xdg_base_dir("XDG_DATA_HOME")) return join(*xdg, "TORV");
  std::string home = ".";
  if (auto h = env_nonempty("HOME")) {
    home = *h;
  } else if (auto u = env_nonempty("USERPROFILE")) {
    home = *u;
  }
  return join(join(join(home, ".local"), "share"), "TORV");
}

}  // namespace torv::sys
