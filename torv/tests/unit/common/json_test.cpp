#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace torv::json {
namespace {

TEST(json_writer, double_forms) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {1.0, "1.0"},         {0.125, "0.125"},   {0.00001, "0.00001"},
      {1e-6, "1e-6"},       {2.5e-7, "2.5e-7"}, {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {1e15, "1000000000000000.0"}, {0.0, "0.0"}, {-0.0, "-0.0"},
      {-3.5, "-3.5"},       {0.1, "0.1"},       {123456.789, "123456.789"},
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
  EXPECT_EQ(write_compact(v), "{\"a\":\"x\\\"\\\\\\n\\u0001/é\",\"b\":[1,-2,0.5],\"c\":{},\"d\":[]}");
  OrderedValue o = OrderedValue::object();
  o["z"] = 1;
  o["a"] = true;
  EXPECT_EQ(write_pretty(o), "{\n  \"z\": 1,\n  \"a\": true\n}");
}

// A small record in the shape the system's readers use.
struct Pair {
  std::string name;
  std::uint32_t count = 0;
  bool flag = false;
};

ReadResult<Pair> read_pair(Reader& r) {
  static const RecordShape shape{"Pair", {"name", "count", "flag"}, {true, true, false}, 2};
  Pair p;
  TORV_TRY(r.record(shape, [&](size_t i) -> ReadStatus {
    switch (i) {
      case 0: { TORV_ASSIGN(p.name, r.string()); return {}; }
      case 1: { TORV_ASSIGN(p.count, r.u32()); return {}; }
      default: { TORV_ASSIGN(p.flag, r.boolean()); return {}; }
    }
  }));
  return p;
}

std::string read_error(const std::string& text) {
  auto got = read_document<Pair>(text, read_pair);
  return got ? "ok" : got.error();
}

TEST(json_reader, record_errors_and_positions) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"name\": \"a\"}", "missing field `count` at line 1 column 13"},
      {"{\"name\": \"a\", \"name\": \"b\"}", "duplicate field `name` at line 1 column 20"},
      {"{\"name\": \"a\", \"count\": \"7\"}", "invalid type: string \"7\", expected u32 at line 1 column 26"},
      {"{\"name\": \"a\", \"count\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {"{\"name\": \"a\", \"count\": 1.5}", "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
      {"{\"name\": [], \"count\": 1}", "invalid type: sequence, expected a string at line 1 column 9"},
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
  auto v = parse("{\"u\": 18446744073709551615, \"i\": -5, \"d\": 2.5, \"e\": 1e2, \"s\": \"\\u00e9\\ud83d\\ude00\"}");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  EXPECT_TRUE((*v)["i"].is_number_integer() && !(*v)["i"].is_number_unsigned());
  EXPECT_TRUE((*v)["d"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(json_reader, variants_and_nesting_limit) {
  const std::vector<std::string_view> names{"deletion", "insertion"};
  auto variant_of = [&](const std::string& text) -> std::string {
    auto got = read_document<size_t>(text, [&](Reader& r) { return r.variant(names); });
    return got ? std::to_string(*got) : got.error();
  };
  EXPECT_EQ(variant_of("\"insertion\""), "1");
  EXPECT_EQ(variant_of("{\"deletion\": null}"), "0");
  EXPECT_EQ(variant_of("\"Deletion\""),
            "unknown variant `Deletion`, expected one of `deletion`, `insertion` at line 1 column 10");
  EXPECT_EQ(variant_of("{\"deletion\": 1}"), "invalid type: integer `1`, expected unit at line 1 column 14");
  std::string deep(200, '[');
  EXPECT_EQ(parse(deep).error(), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace torv::json
