#pragma once
// File handling shared by the engine's cache files (the deletion index and the language
// image): writing through a temporary file of this process, remembering a file that
// passed its full check by its identity, and clearing out leftovers.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/sys/mapped_file.h"

namespace torv::drel::engine {

// Writes `data` to a new file at `tmp`, removing a leftover first; the file is created
// exclusively, so a link planted at the name is never followed. Returns success.
bool write_new_file(const std::string& tmp, std::string_view data);
// Replaces `path` with `data` through the temporary sibling "{path}.tmp{pid}".
bool replace_through_temp(const std::string& path, std::string_view data);

// Replaces `path` with `size` bytes that `fill` writes, through the same temporary sibling:
// filled in place through a mapping of the new file, or where the file system cannot map
// it so, in memory and then written. Returns success.
bool replace_by_filling(const std::string& path, std::size_t size,
                        const std::function<void(char*)>& fill);

// Records in `stamp_path` that the file at `path`, as it is now, passed its full check.
void remember_checked(const std::string& stamp_path, const std::string& path);
// Returns true when `stamp_path` records exactly `identity`.
bool known_checked(const std::string& stamp_path, const sys::FileIdentity& identity);

// Returns true for a name ending in "tmp" and digits: a temporary file of some process.
bool is_temp_name(std::string_view name);
// Returns true when the file at `path` was last modified over an hour ago: a live
// writer's temporary file is minutes old at most.
bool is_stale(const std::string& path);

}  // namespace torv::drel::engine
