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

TEST(JsonText, ReadsAnEscapedLoneSurrogateAsTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {R"(["\ud83d"])", "\xEF\xBF\xBD"},
      {R"(["\uDE00x"])", "\xEF\xBF\xBDx"},
      {R"(["a\ud83d\ud83d\ude00"])", "a\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\\ud83d"])", "\\ud83d"},
      {R"(["\\\ud83d"])", "\\\xEF\xBF\xBD"},
      {R"(["\ude00\ud83d"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ((*v)[0].get<std::string>(), c.value) << c.text;
  }
}

TEST(JsonText, ReadsNestingDeeperThanChromeWrites) {
  // Chrome's JSON writer gives up beyond 200 levels; everything it can write must read, and write
  // back out again.
  std::string deep = std::string(kMaxJsonDepth - 1, '[') + "{\"a\":1}" + std::string(kMaxJsonDepth - 1, ']');
  auto v = parse_json(deep);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_json_text(*v), deep);
  EXPECT_GE(kMaxJsonDepth, 201);
}

TEST(JsonText, LeadingStringMembersOfTextTheReaderRefuses) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> members;
  };
  const std::string too_deep(kMaxJsonDepth + 10, '[');
  const Case cases[] = {
      {R"({"id":"x","type":"t","result":)" + too_deep, {{"id", "x"}, {"type", "t"}}},
      {R"({"error":"\ud83d","id":"x","result":{"a":1,"a":2}})", {{"error", "\xEF\xBF\xBD"}, {"id", "x"}}},
      {R"({"id":"x","id":"y","n":{"id":"z"}})", {}},
      {R"({"id":"x","id":"x"})", {}},
      {"{\"id\":1,\"k\":\"v\",\"bad\":\"\xFF\"}", {{"k", "v"}}},
      {R"(["id","x"])", {}},
      {R"("id")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leading_string_members(c.text), c.members) << c.text.substr(0, 60);
  }
}

TEST(JsonText, WritesMembersInByteOrder) {
  Json object = {{"type", "request"}, {"agentId", "x"}, {"Zed", 1}, {"\xC3\xA9", 2}, {"id", 3}};
  EXPECT_EQ(to_json_text(object), "{\"Zed\":1,\"agentId\":\"x\",\"id\":3,\"type\":\"request\",\"\xC3\xA9\":2}");
}

}  // namespace
}  // namespace quorvane
