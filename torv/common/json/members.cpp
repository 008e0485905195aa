#include "common/json/members.h"

namespace torv::json {

namespace {

// Returns the member `key` of `object`, or null when `object` is no object or has none.
const Value* member(const Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

const Value* array_member(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v != nullptr && v->is_array() ? v : nullptr;
}

const std::string* string_member(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace torv::json
