#pragma once
// The generic JSON value. Objects are std::map, so members iterate (and print) in
// ascending byte order of their keys; OrderedValue keeps insertion order for records
// whose files keep field order.

#include <nlohmann/json.hpp>

namespace torv::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

}  // namespace torv::json
