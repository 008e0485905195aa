#pragma once
// Lookups of an object's members by kind, for documents read leniently: a member that is
// absent or of another kind counts as missing.

#include <string>

#include "common/json/value.h"

namespace torv::json {

// Returns the array member `key` of `object`, or null when `object` is no object or the
// member is absent or no array.
const Value* array_member(const Value& object, const char* key);
// Returns the string member `key` of `object`, or null when `object` is no object or the
// member is absent or no string.
const std::string* string_member(const Value& object, const char* key);

}  // namespace torv::json
