/*
 * array_member and string_member return a pointer to a member only when the document is an object
 * and the member exists with the asked kind. Null, number and absent members give nullptr, and so
 * does any document that is not an object.
 */
#include "common/json/members.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace torv::json {
namespace {

TEST(json_members, only_members_of_the_asked_kind_are_found) {
  auto parsed = parse(R"({"list": [1], "text": "hi", "null": null, "number": 3})");
  ASSERT_TRUE(parsed) << parsed.error();
  const Value& doc = *parsed;
  struct Case {
    const char* key;
    bool array, string;
  } cases[] = {
      {"list", true, false},    {"text", false, true},    {"null", false, false},
      {"number", false, false}, {"absent", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(array_member(doc, c.key) != nullptr, c.array);
    EXPECT_EQ(string_member(doc, c.key) != nullptr, c.string);
  }
  EXPECT_EQ(*string_member(doc, "text"), "hi");
  // The pointer points at the member inside doc itself.
  EXPECT_EQ(array_member(doc, "list"), &doc["list"]);
  // A document that is no object has no members, whatever it holds.
  for (const Value& other : {Value::array({Value::array()}), Value("list"), Value(nullptr)}) {
    EXPECT_EQ(array_member(other, "list"), nullptr);
    EXPECT_EQ(string_member(other, "list"), nullptr);
  }
}

}  // namespace
}  // namespace torv::json
