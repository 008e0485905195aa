#pragma once
// A pull reader over JSON text that tracks its position, for typed readers of the
// system's records. Error texts and positions follow one rule: an error found while
// looking at the next byte names that byte's column; one found after a value was
// consumed names the column of the value's last byte (line 1 column 0 before any byte).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/function_ref.h"
#include "common/json/surrogates.h"
#include "common/json/value.h"
#include "common/result.h"

namespace torv::json {

namespace detail {
struct NumberText;
}  // namespace detail

// A reading error with the 1-based line and the column at which reading stopped.
struct ReadError {
  std::string message;
  size_t line = 1;
  size_t column = 0;
  // Returns "{message} at line {line} column {column}".
  std::string text() const;
};

using ReadStatus = Result<void, ReadError>;
template <class T>
using ReadResult = Result<T, ReadError>;

// The shape of a record that may be written as an object or as an array of its fields.
struct RecordShape {
  std::string_view name;                 // e.g. "Profile": "struct Profile" in texts
  std::vector<std::string_view> fields;  // field names in order
  std::vector<bool> required;            // per field: a missing key fails the read
  size_t min_elements;                   // the array form must hold at least this many
};

class Reader {
 public:
  // Reads `text`, which must outlive the reader; `lone` says what a lone surrogate
  // escape becomes.
  explicit Reader(std::string_view text, LoneSurrogates lone = LoneSurrogates::Reject);

  // Reads a string; `expected` names it in an invalid-type text.
  ReadResult<std::string> string(std::string_view expected = "a string");
  // Reads a string or null.
  ReadResult<std::optional<std::string>> optional_string();
  // Reads true or false.
  ReadResult<bool> boolean();
  // Reads an integer from 0 to 4294967295.
  ReadResult<std::uint32_t> u32();
  // Reads an integer within the unsigned 64-bit range.
  ReadResult<std::uint64_t> u64();
  // Reads an integer within the signed 64-bit range (no fraction, no exponent).
  ReadResult<std::int64_t> i64();
  // Reads any number as a double.
  ReadResult<double> f64();
  // Reads and discards one value, checking its syntax.
  ReadStatus skip();
  // Reads one value of any kind into a generic value.
  ReadResult<Value> value();

  // Reads an array, calling `element` with the cursor at each element.
  ReadStatus array(FunctionRef<ReadStatus()> element, std::string_view expected = "a sequence");
  // Reads an object, calling `member` with each key and the cursor at its value;
  // `check_key`, when given, sees each key first, before its colon is read.
  ReadStatus object(FunctionRef<ReadStatus(const std::string& key)> member,
                    std::string_view expected = "a map",
                    FunctionRef<ReadStatus(const std::string& key)> check_key = nullptr);
  // Reads a unit variant written as "name" or {"name": null}; returns its index in `names`.
  ReadResult<size_t> variant(const std::vector<std::string_view>& names);
  // Reads a record in object or array form; `field` reads field i at the cursor.
  // Unknown keys are skipped; duplicate and missing keys fail.
  ReadStatus record(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field);
  // Fails with "trailing characters" unless only white space remains.
  ReadStatus end();

  // Returns an error positioned at the last consumed byte.
  ReadError error(std::string message) const;
  // Returns an error positioned at the next byte.
  ReadError peek_error(std::string message) const;
  // Returns the unknown-variant text for `name`.
  static std::string unknown_variant(std::string_view name,
                                     const std::vector<std::string_view>& names);

 private:
  std::optional<unsigned char> peek_ws();
  std::optional<unsigned char> peek() const;
  void eat() { ++pos_; }
  ReadStatus expect_ident(std::string_view rest);
  ReadResult<std::string> parse_string_body();
  ReadResult<std::string_view> parse_string_view();
  ReadResult<detail::NumberText> parse_number();
  ReadResult<detail::NumberText> number(std::string_view expected);
  ReadError floating_point(const detail::NumberText& number, std::string_view expected) const;
  ReadResult<double> finite(const detail::NumberText& number) const;
  ReadError invalid_type(std::string_view expected);
  ReadError error_at(size_t index, std::string message) const;
  ReadResult<Value> value_inner();
  ReadStatus enter();
  void leave() { ++depth_left_; }
  ReadStatus end_array();
  ReadStatus end_object();
  ReadResult<std::optional<unsigned char>> next_item(bool& first, char close,
                                                     std::string_view eof_text);
  ReadResult<bool> next_element(bool& first);
  ReadResult<std::optional<std::string_view>> next_key(bool& first);
  ReadStatus colon();
  ReadStatus record_array(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field);
  ReadStatus record_object(const RecordShape& shape, FunctionRef<ReadStatus(size_t)> field);

  std::string_view text_;
  size_t pos_ = 0;
  LoneSurrogates lone_;
  int depth_left_ = 128;
  // Holds the decoded bytes of the last escaped key or name read as a view.
  std::string scratch_;
};

// Reads a whole document with `read`, then checks that only white space follows.
// Returns the value, or the error text with its position.
template <class T>
Result<T> read_document(std::string_view text, const std::function<ReadResult<T>(Reader&)>& read,
                        LoneSurrogates lone = LoneSurrogates::Reject) {
  Reader reader(text, lone);
  auto got = read(reader);
  if (!got) return fail(got.error().text());
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(got).value();
}

// Parses a whole document into a generic value, or gives the error text with its position.
// With LoneSurrogates::Keep its strings may hold surrogate forms (see surrogates.h).
Result<Value> parse(std::string_view text, LoneSurrogates lone = LoneSurrogates::Reject);

}  // namespace torv::json
