/*
 * Tests the JSON writer's number forms and layouts, and the reader's error texts, each ending with
 * the line and column where reading stopped. Typed reads go through read_document with a callback
 * that calls one method on a Reader. Generic reads go through parse, which can keep lone
 * surrogates as three-byte forms that replace_surrogate_forms later turns into U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/surrogates.h"
#include "common/json/writer.h"
#include "support/json_pair.h"

namespace torv::json {
namespace {

// format_double always shows a fraction or an exponent. Whole values get ".0" up to 1e15, and 1e16
// switches to exponent form. Small values stay plain down to 0.00001, and 1e-6 is written in
// exponent form. Exponents carry no "+" and no padding, -0.0 keeps its sign, and 0.1 prints as the
// shortest digits.
TEST(json_writer, double_forms) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {1.0, "1.0"},
      {0.125, "0.125"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {1e15, "1000000000000000.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-3.5, "-3.5"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_double(c.x), c.want);
  }
}

TEST(json_writer, pretty_layout_escapes_and_key_order) {
  Value v = Value::object();
  v["b"] = Value::array({1, -2, 0.5});
  v["a"] = std::string("x\"\\\n\x01/é");
  v["c"] = Value::object();
  v["d"] = Value::array();
  EXPECT_EQ(write_pretty(v),
            "{\n  \"a\": \"x\\\"\\\\\\n\\u0001/é\",\n  \"b\": [\n    1,\n    -2,\n    0.5\n  ],\n"
            "  \"c\": {},\n  \"d\": []\n}");
  EXPECT_EQ(write_compact(v),
            "{\"a\":\"x\\\"\\\\\\n\\u0001/é\",\"b\":[1,-2,0.5],\"c\":{},\"d\":[]}");
  OrderedValue o = OrderedValue::object();
  o["z"] = 1;
  o["a"] = true;
  EXPECT_EQ(write_pretty(o), "{\n  \"z\": 1,\n  \"a\": true\n}");
}

using support::Pair;
using support::read_pair;

// Returns "ok" on success, otherwise the error text.
std::string read_error(const std::string& text) {
  auto got = read_document<Pair>(text, read_pair);
  return got ? "ok" : got.error();
}

// Columns are 1-based byte positions of the last byte read, and empty input reports column 0. A
// leading BOM is not skipped. An object needs both name and count, rejects a repeated field and
// skips unknown fields, even nested ones. count is a u32, so 4294967296 is out of range. In array
// form, two elements are accepted, one is too few and a fourth is trailing.
TEST(json_reader, record_errors_and_positions) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"name\": \"a\"}", "missing field `count` at line 1 column 13"},
      {"{\"name\": \"a\", \"name\": \"b\"}", "duplicate field `name` at line 1 column 20"},
      {"{\"name\": \"a\", \"count\": \"7\"}",
       "invalid type: string \"7\", expected u32 at line 1 column 26"},
      {"{\"name\": \"a\", \"count\": 4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {"{\"name\": \"a\", \"count\": 1.5}",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
      {"{\"name\": [], \"count\": 1}",
       "invalid type: sequence, expected a string at line 1 column 9"},
      {"[\"a\"]", "invalid length 1, expected struct Pair with 3 elements at line 1 column 5"},
      {"[\"a\", 1, true, 4]", "trailing characters at line 1 column 16"},
      {"7", "invalid type: integer `7`, expected struct Pair at line 1 column 1"},
      {"{\"name\": \"a\", \"count\": 1} x", "trailing characters at line 1 column 27"},
      {"{\"name\": \"a\",\n \"count\": 1,}", "trailing comma at line 2 column 13"},
      {"{\"name\": \"a\", \"count\": 1, \"other\": {\"deep\": [1, 2]}}", "ok"},
      {"[\"a\", 2]", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_error(c.input), c.want);
  }
}

TEST(json_reader, generic_values_keep_number_kinds) {
  auto v = parse(
      "{\"u\": 18446744073709551615, \"i\": -5, \"d\": 2.5, \"e\": 1e2, \"s\": \"\\u00e9\\ud83d\\ude00\"}");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  EXPECT_TRUE((*v)["i"].is_number_integer() && !(*v)["i"].is_number_unsigned());
  EXPECT_TRUE((*v)["d"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
}

// Reads `text` as a whole document with the reader named `reader`; "value" is the generic
// reader, shown compact.
std::string read_as(const std::string& reader, const std::string& text) {
  // Prints the value with print on success, otherwise returns the error text.
  auto show = [](const auto& got, auto print) -> std::string {
    return got ? print(*got) : got.error();
  };
  auto integer = [](auto v) { return std::to_string(v); };
  if (reader == "u32") {
    return show(read_document<std::uint32_t>(text, [](Reader& r) { return r.u32(); }), integer);
  }
  if (reader == "u64") {
    return show(read_document<std::uint64_t>(text, [](Reader& r) { return r.u64(); }), integer);
  }
  if (reader == "i64") {
    return show(read_document<std::int64_t>(text, [](Reader& r) { return r.i64(); }), integer);
  }
  if (reader == "f64") {
    // format_double makes a float read back as "-0.0" or "12.0" rather than as an integer.
    return show(read_document<double>(text, [](Reader& r) { return r.f64(); }), format_double);
  }
  if (reader == "string") {
    return show(read_document<std::string>(text, [](Reader& r) { return r.string(); }),
                [](const std::string& v) { return "\"" + v + "\""; });
  }
  // Any other reader name falls through to the generic parse, shown compact.
  return show(parse(text), [](const Value& v) { return write_compact(v); });
}

// "-0" reads as the float -0.0, so u32 and u64 reject it as floating point, while i64 accepts it
// as 0. A number above u64's range or below i64's minimum becomes a float and is reported as one.
// 9223372036854775808 fits u64, so i64 reports it as an invalid integer value. A number cut short
// reports EOF, while a wrong character reports invalid number.
TEST(json_reader, numbers_at_the_edges_of_each_reader) {
  struct Case {
    const char* reader;
    std::string input, want;
  } cases[] = {
      {"u32", "-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"u64", "-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"i64", "-0", "0"},
      {"f64", "-0", "-0.0"},
      {"value", "-0", "-0.0"},
      {"u32", "4294967295", "4294967295"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"u64", "18446744073709551615", "18446744073709551615"},
      {"u64", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"u64", "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"i64", "9223372036854775807", "9223372036854775807"},
      {"i64", "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"i64", "-9223372036854775808", "-9223372036854775808"},
      {"i64", "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {"i64", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 20"},
      {"value", "-9223372036854775809", "-9.223372036854776e18"},
      {"value", "18446744073709551616", "1.8446744073709552e19"},
      {"u32", "1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {"i64", "-1.5", "invalid type: floating point `-1.5`, expected i64 at line 1 column 4"},
      {"value", "1e2", "100.0"},
      {"f64", " 12 ", "12.0"},
      {"f64", "1e400", "number out of range at line 1 column 5"},
      {"value", "-1e400", "number out of range at line 1 column 6"},
      {"u64", "true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"f64", "\"7\"", "invalid type: string \"7\", expected f64 at line 1 column 3"},
      {"value", "01", "invalid number at line 1 column 2"},
      {"i64", "-", "EOF while parsing a value at line 1 column 1"},
      {"u32", "-x", "invalid number at line 1 column 2"},
      {"f64", "1.", "EOF while parsing a value at line 1 column 2"},
      {"value", "1.x", "invalid number at line 1 column 3"},
      {"u64", "1e+", "EOF while parsing a value at line 1 column 3"},
      {"value", "1ex", "invalid number at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.input);
    EXPECT_EQ(read_as(c.reader, c.input), c.want);
  }
}

// Every JSON short escape is decoded, and \/ gives "/". A low surrogate alone is an invalid code
// point, and a high surrogate not followed by a low one is reported as lone. Raw control bytes and
// the byte \xFF are rejected. An unterminated string reports EOF at its last column.
TEST(json_reader, string_escapes_and_errors) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"\"a\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
       "\"a\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t\"\\\""},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_as("string", c.input), c.want);
  }
}

TEST(json_reader, lone_surrogates_are_kept_only_when_asked) {
  const std::string high = "\xED\xA0\xBD", low = "\xED\xB8\x80";  // forms of D83D, DE00
  struct Case {
    std::string input, kept, strict;
  } cases[] = {
      {R"("x\ud83d")", "x" + high, "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ude00y")", low + "y", "invalid unicode code point at line 1 column 7"},
      {R"("\ud83d\u0041")", high + "A", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud83d\ud83d\ude00")", high + "\xF0\x9F\x98\x80",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // Only surrogates are let through: every other fault stays one.
      {R"("\ud83d\u12g4")", "invalid escape at line 1 column 12",
       "invalid escape at line 1 column 12"},
      {"\"\xED\xA0\xBD\"", "invalid unicode code point at line 1 column 2",
       "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto kept = parse(c.input, LoneSurrogates::Keep);
    EXPECT_EQ(kept ? kept->get<std::string>() : kept.error(), c.kept);
    auto strict = parse(c.input);
    EXPECT_EQ(strict ? strict->get<std::string>() : strict.error(), c.strict);
  }
}

// replace_surrogate_forms walks keys and values through nested arrays and objects. It turns each
// surrogate form into U+FFFD and leaves other characters, such as é, as they are.
TEST(json_reader, surrogate_forms_become_replacement_characters) {
  auto value =
      parse(R"({"k\udc00":["a\ud800b",{"m":"\ude00"}],"ok":"\u00e9"})", LoneSurrogates::Keep);
  ASSERT_TRUE(value) << value.error();
  replace_surrogate_forms(*value);
  EXPECT_EQ(write_compact(*value),
            "{\"k\xEF\xBF\xBD\":[\"a\xEF\xBF\xBD"
            "b\",{\"m\":\"\xEF\xBF\xBD\"}],\"ok\":\"\xC3\xA9\"}");
  EXPECT_EQ(surrogate_form_at("\xED\x9F\xBF"), std::nullopt);  // U+D7FF, a character
  // U+D7FF lies just below the surrogate range, so it gives nullopt. The form of DBFF gives back
  // that code unit.
  EXPECT_EQ(surrogate_form_at("\xED\xAF\xBF"), char16_t{0xDBFF});
  // 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF, the highest code point, encoded in four bytes.
  EXPECT_EQ(joined_surrogates(0xDBFF, 0xDFFF), "\xF4\x8F\xBF\xBF");
}

TEST(json_reader, variants_and_nesting_limit) {
  const std::vector<std::string_view> names{"deletion", "insertion"};
  auto variant_of = [&](const std::string& text) -> std::string {
    // variant returns the index of the matched name in names. It accepts either the bare string or
    // an object mapping the name to null.
    auto got = read_document<size_t>(text, [&](Reader& r) { return r.variant(names); });
    return got ? std::to_string(*got) : got.error();
  };
  EXPECT_EQ(variant_of("\"insertion\""), "1");
  EXPECT_EQ(variant_of("{\"deletion\": null}"), "0");
  EXPECT_EQ(
      variant_of("\"Deletion\""),
      "unknown variant `Deletion`, expected one of `deletion`, `insertion` at line 1 column 10");
  EXPECT_EQ(variant_of("{\"deletion\": 1}"),
            "invalid type: integer `1`, expected unit at line 1 column 14");
  std::string deep(200, '[');
  // The error comes at the 129th bracket, so at most 128 levels of nesting are read.
  EXPECT_EQ(parse(deep).error(), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace torv::json
