#include "wire/json_text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(JsonText, ParsesValuesWithSurroundingWhitespace) {
  auto v = parse_json(" \t{\"b\":1,\"a\":[true,null]}\r\n");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_json_text(*v), R"({"a":[true,null],"b":1})");
}

TEST(JsonText, RefusesWithoutQuotingTheInput) {
  struct Case {
    const char* text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {R"({"secret":"abc")", ErrorKind::kUnexpectedEof},
      {R"({"secret":"abc", "secret":"abd"})", ErrorKind::kInvalidData},
      {R"({"secret":"abc"} x)", ErrorKind::kInvalidData},
      {"\xEF\xBB\xBF{}", ErrorKind::kInvalidData},
      {"{\"secret\":\"ab\xFF\"}", ErrorKind::kInvalidData},
      {"", ErrorKind::kUnexpectedEof},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().kind, c.kind) << c.text;
    EXPECT_EQ(v.error().message.find("secret"), std::string::npos) << v.error().message;
    EXPECT_EQ(v.error().message.find("abc"), std::string::npos) << v.error().message;
  }
}

TEST(JsonText, RefusesANulByteWhereverItIs) {
  using namespace std::string_literals;
  for (const std::string& text : {"1\0x"s, "{}\0"s, "\0{}"s, "[\"a\0\"]"s}) {
    auto v = parse_json(text);
    ASSERT_FALSE(v.ok()) << text.size();
    EXPECT_EQ(v.error().kind, ErrorKind::kInvalidData);
  }
}

TEST(JsonText, CapsNestingDepth) {
  std::string ok(kMaxJsonDepth, '[');
  ok += std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string deep(100000, '[');
  auto v = parse_json(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().kind, ErrorKind::kInvalidData);
}

TEST(JsonText, WritesMembersInByteOrder) {
  Json object = {{"type", "request"}, {"agentId", "x"}, {"Zed", 1}, {"\xC3\xA9", 2}, {"id", 3}};
  EXPECT_EQ(to_json_text(object), "{\"Zed\":1,\"agentId\":\"x\",\"id\":3,\"type\":\"request\",\"\xC3\xA9\":2}");
}

}  // namespace
}  // namespace quorvane
