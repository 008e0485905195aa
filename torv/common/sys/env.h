#pragma once
// Environment variables and well-known folders.

#include <optional>
#include <string>

namespace torv::sys {

// Returns the variable's value when it is present and valid UTF-8 (possibly empty).
std::optional<std::string> env_value(const char* name);
// Returns the variable's value when it is present, valid UTF-8 and not empty.
std::optional<std::string> env_nonempty(const char* name);
// Returns an XDG base-directory variable (XDG_DATA_HOME, XDG_CACHE_HOME) when it is set to
// an absolute path. The convention calls a relative value invalid, so it counts as unset
// instead of being taken from the working folder.
std::optional<std::string> xdg_base_dir(const char* name);
// Returns the per-user local application data folder: LOCALAPPDATA, else on Linux
// XDG_CACHE_HOME when absolute, else HOME joined with ".cache"; none when nothing is set.
std::optional<std::string> local_app_data();

}  // namespace torv::sys
