#pragma once
// The per-user folder that holds TORV's installed data, profiles and credentials.

#include <string>

namespace torv::sys {

// Returns the data root: TORV_DATA_DIR as it is, else APPDATA joined with "TORV", else
// XDG_DATA_HOME joined with "TORV" when it is an absolute path, else the home folder
// (HOME, else USERPROFILE, else ".") joined with ".local/share/TORV". Empty or non-UTF-8
// values count as unset. Never fails; reads the environment afresh on every call.
std::string data_root();

}  // namespace torv::sys
