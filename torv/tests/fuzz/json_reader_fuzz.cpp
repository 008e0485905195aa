// Fuzzes the JSON reader: every typed reader must give a value or an error for any bytes,
// and a document the generic reader accepts must read back the same after writing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "support/json_pair.h"

namespace torv::json {
namespace {

using support::Pair;
using support::read_pair;

// An object of arrays of signed integers, read through the callbacks.
ReadResult<size_t> read_lists(Reader& r) {
  size_t count = 0;
  TORV_TRY(r.object([&](const std::string&) -> ReadStatus {
    return r.array([&]() -> ReadStatus {
      TORV_ASSIGN(std::int64_t v, r.i64());
      (void)v;
      ++count;
      return {};
    });
  }));
  return count;
}

// Stops the run on a broken property, so libFuzzer keeps the input.
void require(bool ok) {
  if (!ok) std::abort();
}

void read_typed(std::string_view text) {
  static const std::vector<std::string_view> kNames{"deletion", "insertion"};
  (void)read_document<std::uint32_t>(text, [](Reader& r) { return r.u32(); });
  (void)read_document<std::uint64_t>(text, [](Reader& r) { return r.u64(); });
  (void)read_document<std::int64_t>(text, [](Reader& r) { return r.i64(); });
  (void)read_document<double>(text, [](Reader& r) { return r.f64(); });
  (void)read_document<bool>(text, [](Reader& r) { return r.boolean(); });
  (void)read_document<std::optional<std::string>>(text,
                                                  [](Reader& r) { return r.optional_string(); });
  (void)read_document<size_t>(text, [](Reader& r) { return r.variant(kNames); });
  (void)read_document<Pair>(text, read_pair);
  (void)read_document<size_t>(text, read_lists);
}

void round_trip(std::string_view text) {
  auto first = parse(text);
  if (!first) {
    require(first.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string compact = write_compact(*first);
  auto again = parse(compact);
  require(again && *again == *first && write_compact(*again) == compact);
  auto pretty = parse(write_pretty(*first));
  require(pretty && *pretty == *first);
}

}  // namespace
}  // namespace torv::json

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  torv::json::read_typed(text);
  torv::json::round_trip(text);
  return 0;
}
