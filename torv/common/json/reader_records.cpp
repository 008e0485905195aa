// The two forms the system's records take beyond plain values: unit variants ("name" or
// {"name": null}) and records written as an object or as an array of their fields.

#include <memory>
#include <string>
#include <vector>

#include "common/json/reader.h"

namespace torv::json {

std::string Reader::unknown_variant(std::string_view name,
                                    const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (names.empty()) return out + "one of ";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  out += "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

ReadResult<size_t> Reader::variant(const std::vector<std::string_view>& names) {
  auto find = [&](std::string_view name) -> ReadResult<size_t> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail(error(unknown_variant(name, names)));
  };
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == '"') {
    eat();
    TORV_ASSIGN(std::string_view name, parse_string_view());
    return find(name);
  }
  if (*c != '{') return fail(invalid_type("variant identifier"));
  eat();
  TORV_TRY(enter());
  bool first = true;
  TORV_ASSIGN(std::optional<std::string_view> key, next_key(first));
  if (!key) return fail(peek_error("expected value"));
  TORV_ASSIGN(size_t index, find(*key));
  TORV_TRY(colon());
  auto n = peek_ws();
  if (n != 'n') return fail(invalid_type("unit"));
  eat();
  TORV_TRY(expect_ident("ull"));
  leave();
  auto close = peek_ws();
  if (!close) return fail(error("EOF while parsing an object"));
  if (*close != '}') return fail(error("expected value"));
  eat();
  return index;
}

// The array form: the fields in order, at least `min_elements` of them.
ReadStatus Reader::record_array(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field) {
  TORV_TRY(enter());
  bool first = true;
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    TORV_ASSIGN(bool more, next_element(first));
    if (!more) {
      if (i < shape.min_elements) {
        leave();
        TORV_TRY(end_array());
        return fail(error("invalid length " + std::to_string(i) + ", expected struct " +
                          std::string(shape.name) + " with " +
                          std::to_string(shape.fields.size()) + " elements"));
      }
      break;
    }
    TORV_TRY(field(i));
  }
  leave();
  return end_array();
}

// The object form: fields by name in any order, unknown keys skipped.
ReadStatus Reader::record_object(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field) {
  TORV_TRY(enter());
  // Records have a handful of fields: their flags live on the stack unless there are many.
  constexpr size_t kLocalFields = 16;
  bool local[kLocalFields] = {};
  std::unique_ptr<bool[]> heap;
  if (shape.fields.size() > kLocalFields) heap = std::make_unique<bool[]>(shape.fields.size());
  bool* seen = heap ? heap.get() : local;
  bool first = true;
  while (true) {
    TORV_ASSIGN(std::optional<std::string_view> key, next_key(first));
    if (!key) break;
    size_t index = shape.fields.size();
    for (size_t i = shape.fields.size(); i-- > 0;) {
      if (shape.fields[i] == *key) {
        index = i;  // the last field of that name, should a shape repeat one
        break;
      }
    }
    if (index < shape.fields.size() && seen[index]) {
      peek_ws();
      return fail(error("duplicate field `" + std::string(*key) + "`"));
    }
    TORV_TRY(colon());
    if (index == shape.fields.size()) {
      TORV_TRY(skip());
      continue;
    }
    seen[index] = true;
    TORV_TRY(field(index));
  }
  leave();
  TORV_TRY(end_object());
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && i < shape.required.size() && shape.required[i]) {
      return fail(error("missing field `" + std::string(shape.fields[i]) + "`"));
    }
  }
  return {};
}

ReadStatus Reader::record(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == '[') {
    eat();
    return record_array(shape, field);
  }
  if (*c != '{') return fail(invalid_type("struct " + std::string(shape.name)));
  eat();
  return record_object(shape, field);
}

}  // namespace torv::json
