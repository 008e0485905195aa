#pragma once
// A small record in the shape the system's typed readers use (object or array form, a
// required and an optional field), shared by the JSON reader's tests and its fuzz target.

#include <cstdint>
#include <string>

#include "common/json/reader.h"

namespace torv::support {

// Holds the fields of the sample record.
struct Pair {
  std::string name;
  std::uint32_t count = 0;
  bool flag = false;
};

// Reads a Pair: "name" and "count" required, "flag" optional; the array form needs two.
inline json::ReadResult<Pair> read_pair(json::Reader& r) {
  static const json::RecordShape kShape{"Pair", {"name", "count", "flag"}, {true, true, false}, 2};
  Pair p;
  TORV_TRY(r.record(kShape, [&](size_t i) -> json::ReadStatus {
    switch (i) {
      case 0: {
        TORV_ASSIGN(p.name, r.string());
        return {};
      }
      case 1: {
        TORV_ASSIGN(p.count, r.u32());
        return {};
      }
      default: {
        TORV_ASSIGN(p.flag, r.boolean());
        return {};
      }
    }
  }));
  return p;
}

}  // namespace torv::support
