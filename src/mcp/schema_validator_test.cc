#include "mcp/schema_validator.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

constexpr const char* kDraft07 = R"("$schema":"http://json-schema.org/draft-07/schema#")";

Json parse(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

SchemaValidator compiled(const std::string& schema_text) {
  auto validator = SchemaValidator::compile(parse(schema_text));
  EXPECT_TRUE(validator.ok()) << schema_text << ": " << validator.error().message;
  return *validator;
}

struct Case {
  std::string schema;
  std::string instance;
  bool valid;
};

class SchemaKeywordTest : public ::testing::TestWithParam<Case> {};

TEST_P(SchemaKeywordTest, DecidesValidity) {
  const Case& c = GetParam();
  auto validator = SchemaValidator::compile(parse(c.schema));
  ASSERT_TRUE(validator.ok()) << validator.error().message;
  EXPECT_EQ(validator->validate(parse(c.instance)), c.valid) << c.schema << " vs " << c.instance;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, SchemaKeywordTest,
    ::testing::Values(
        // Lengths count code points, not bytes: each emoji is 4 bytes (2 UTF-16 units).
        Case{R"({"maxLength":2})", R"("😀😀")", true},
        Case{R"({"maxLength":2})", R"("😀😀😀")", false},
        Case{R"({"minLength":2})", R"("é")", false},
        Case{R"({"minLength":2})", R"("éé")", true},
        Case{R"({"minLength":1})", R"("")", false},
        Case{R"({"maxLength":0})", R"(5)", true},  // applies to strings only
        // Byte counts that alone cannot decide: 4 bytes hold 1 to 4 code points.
        Case{R"({"maxLength":1})", R"("😀")", true},
        Case{R"({"minLength":2})", R"("😀")", false},
        Case{R"({"maxLength":3})", R"("abcd")", false},
        Case{R"({"minLength":2,"maxLength":2})", R"("😀a")", true},
        Case{R"({"minLength":5,"maxLength":5})", R"("😀a")", false},
        // Patterns search the string; only the pattern's own anchors anchor it.
        Case{R"({"pattern":"b"})", R"("abc")", true},
        Case{R"({"pattern":"^b"})", R"("abc")", false},
        Case{R"({"pattern":"^a$"})", R"("a\n")", false},
        Case{R"({"pattern":"^.$"})", R"("😀")", true},
        Case{R"({"pattern":"^\\d+$"})", R"("123")", true},
        Case{R"({"pattern":"^[^/\\\\]+$"})", R"("a\\b")", false},
        // Patterns that one scan decides answer as RE2 does.
        Case{R"({"pattern":"^[a-z]*$"})", R"("abc\n")", false},
        Case{R"({"pattern":"^[^/]+$"})", R"("日本\n")", true},
        Case{R"({"pattern":"^[^/]+$"})", R"("é/")", false},
        Case{R"({"pattern":"^[A-Za-z0-9+/]*={0,2}$"})", R"("QQ=A=")", false},
        Case{R"({"pattern":"^x$"})", R"(["y"])", true}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, SchemaKeywordTest,
    ::testing::Values(
        // Integers are decided by value.
        Case{R"({"type":"integer"})", "3", true},
        Case{R"({"type":"integer"})", "3.0", true},
        Case{R"({"type":"integer"})", "3.5", false},
        Case{R"({"type":"integer"})", "1e300", true},
        Case{R"({"type":"integer"})", "-5", true},
        Case{R"({"type":"integer"})", "18446744073709551615", true},
        Case{R"({"type":"integer"})", R"("3")", false},
        Case{R"({"type":"number"})", "3.5", true},
        Case{R"({"type":"number"})", "true", false},
        // minimum 0 against unsigned, negative and floating-point values.
        Case{R"({"minimum":0})", "18446744073709551615", true},
        Case{R"({"minimum":0})", "0", true},
        Case{R"({"minimum":0})", "-0.0", true},
        Case{R"({"minimum":0})", "-1", false},
        Case{R"({"minimum":0})", "-0.5", false},
        Case{R"({"minimum":0})", "-9223372036854775808", false},
        // The 2^53 - 1 boundary.
        Case{R"({"maximum":9007199254740991})", "9007199254740991", true},
        Case{R"({"maximum":9007199254740991})", "9007199254740991.0", true},
        Case{R"({"maximum":9007199254740991})", "9007199254740992", false},
        Case{R"({"maximum":9007199254740991})", "9007199254740992.0", false},
        Case{R"({"maximum":9007199254740991})", "18446744073709551615", false},
        Case{R"({"maximum":9007199254740991})", "1e300", false},
        Case{R"({"maximum":9007199254740991})", "-1e300", true},
        // Integer bounds compared exactly with doubles, and the reverse.
        Case{R"({"maximum":9007199254740993})", "9007199254740992.0", true},
        Case{R"({"minimum":9007199254740993})", "9007199254740992.0", false},
        Case{R"({"minimum":9007199254740992.0})", "9007199254740993", true},
        Case{R"({"maximum":18446744073709551615})", "18446744073709551615", true},
        Case{R"({"maximum":18446744073709551615})", "18446744073709551616.0", false},
        Case{R"({"minimum":-3})", "-3", true},
        Case{R"({"minimum":-3})", "-4", false},
        Case{R"({"minimum":-3})", "-3.5", false},
        Case{R"({"minimum":-3})", "-2.5", true},
        Case{R"({"maximum":-9223372036854775808})", "-9223372036854775808", true},
        Case{R"({"maximum":-9223372036854775808})", "-9223372036854775807", false},
        Case{R"({"maximum":-9223372036854775808})", "-9.3e18", true},
        Case{R"({"maximum":1.5})", "1", true},
        Case{R"({"maximum":1.5})", "1.5", true},
        Case{R"({"maximum":1.5})", "2", false},
        Case{R"({"minimum":1000,"maximum":15000})", R"("1")", true}));

INSTANTIATE_TEST_SUITE_P(
    Equality, SchemaKeywordTest,
    ::testing::Values(
        Case{R"({"const":1})", "1.0", true},
        Case{R"({"const":1})", "1", true},
        Case{R"({"const":1})", "2", false},
        Case{R"({"const":1})", R"("1")", false},
        Case{R"({"const":1})", "true", false},
        Case{R"({"const":9007199254740993})", "9007199254740992.0", false},
        Case{R"({"const":18446744073709551615})", "18446744073709551615", true},
        Case{R"({"const":{"a":[1,2]}})", R"({"a":[1.0,2]})", true},
        Case{R"({"const":{"a":[1,2]}})", R"({"a":[2,1]})", false},
        Case{R"({"const":{"a":[1,2]}})", R"({"a":[1,2],"b":1})", false},
        Case{R"({"const":null})", "null", true},
        Case{R"({"const":null})", "false", false},
        Case{R"({"enum":["a",2,null]})", "null", true},
        Case{R"({"enum":["a",2,null]})", "2.0", true},
        Case{R"({"enum":["a",2,null]})", R"("b")", false},
        Case{R"({"enum":["a",2,null]})", "[]", false},
        Case{R"({"enum":["interactive","complete"]})", R"("complete")", true}));

INSTANTIATE_TEST_SUITE_P(
    Combinators, SchemaKeywordTest,
    ::testing::Values(
        // oneOf: exactly one branch.
        Case{R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "-1", true},
        Case{R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "5", false},
        Case{R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", R"("x")", true},
        Case{R"({"oneOf":[{"type":"integer"},{"minimum":0}]})", "-1.5", false},
        Case{R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", R"("a")", true},
        Case{R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "1", true},
        Case{R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", "1.5", false},
        Case{R"({"anyOf":[{"required":["a"]},{"required":["b"]}]})", R"({"b":0})", true},
        Case{R"({"anyOf":[{"required":["a"]},{"required":["b"]}]})", R"({"c":0})", false},
        Case{R"({"type":["string","null"]})", "null", true},
        Case{R"({"type":["string","null"]})", "0", false}));

INSTANTIATE_TEST_SUITE_P(
    ObjectsAndArrays, SchemaKeywordTest,
    ::testing::Values(
        Case{R"({"properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})",
             R"({"a":"x"})", true},
        Case{R"({"properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})",
             R"({})", false},
        Case{R"({"properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})",
             R"({"a":"x","b":2})", false},
        Case{R"({"properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})",
             R"({"a":1})", false},
        Case{R"({"properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})",
             R"("not an object")", true},
        Case{R"({"properties":{"a":{"type":"string"}}})", R"({"b":2})", true},
        Case{R"({"type":"object","properties":{}})", "[]", false},
        Case{R"({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":2})", "[]", false},
        Case{R"({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":2})", R"(["a"])", true},
        Case{R"({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":2})", R"(["a",1])", false},
        Case{R"({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":2})",
             R"(["a","b","c"])", false},
        Case{R"({"items":false})", "[]", true},
        Case{R"({"items":false})", "[1]", false},
        Case{R"({"description":"Annotations only.","type":"boolean"})", "true", true}));

// "format" is asserted only for "uri" under draft-07; under 2020-12 it is an annotation.
INSTANTIATE_TEST_SUITE_P(
    Formats, SchemaKeywordTest,
    ::testing::Values(
        Case{std::string("{") + kDraft07 + R"(,"format":"uri"})", R"("example.com")", false},
        Case{std::string("{") + kDraft07 + R"(,"format":"uri"})", R"("https://example.com")", true},
        Case{std::string("{") + kDraft07 + R"(,"format":"uri"})", "42", true},
        Case{std::string("{") + kDraft07 + R"(,"format":"uuid"})", R"("abc")", true},
        Case{std::string("{") + kDraft07 + R"(,"format":"no-such-format"})", R"("abc")", true},
        Case{R"({"format":"uri"})", R"("example.com")", true},
        Case{R"({"$schema":"https://json-schema.org/draft/2020-12/schema","format":"uri"})",
             R"("example.com")", true},
        Case{R"({"format":"uuid"})", R"("abc")", true},
        Case{R"({"format":"email"})", R"("abc")", true}));

TEST(SchemaValidatorTest, RefusesWhatItCannotCheck) {
  struct Refusal {
    std::string schema;
    std::string message;
  };
  const Refusal refusals[] = {
      {R"({"if":{}})", R"(Unsupported schema keyword "if" at /.)"},
      {R"({"properties":{"a":{"patternProperties":{}}}})",
       R"(Unsupported schema keyword "patternProperties" at /properties/a.)"},
      {R"({"properties":{"a/b":{"not":{}}}})", R"(Unsupported schema keyword "not" at /properties/a~1b.)"},
      {R"({"oneOf":[{},{"$ref":"#"}]})", R"(Unsupported schema keyword "$ref" at /oneOf/1.)"},
      {R"({"items":{"$schema":"http://json-schema.org/draft-07/schema#"}})",
       R"(Unsupported schema keyword "$schema" at /items.)"},
      {R"({"additionalProperties":{"type":"string"}})",
       R"(Schema keyword "additionalProperties" at / must be a boolean.)"},
      {R"({"items":[{}]})", R"(Schema keyword "items" at / must be a schema object.)"},
      {R"({"minLength":-1})", R"(Schema keyword "minLength" at / must be a non-negative integer.)"},
      {R"({"maxItems":1.5})", R"(Schema keyword "maxItems" at / must be a non-negative integer.)"},
      {R"({"minimum":"0"})", R"(Schema keyword "minimum" at / must be a number.)"},
      {R"({"type":"int"})", R"(Schema keyword "type" at / names an unknown type.)"},
      {R"({"required":"a"})", R"(Schema keyword "required" at / must be an array of strings.)"},
      {R"({"anyOf":[]})", R"(Schema keyword "anyOf" at /anyOf must be a non-empty array of schemas.)"},
      {R"({"properties":{"a":3}})", R"(Schema at /properties/a is not an object.)"},
      {R"({"$schema":"http://json-schema.org/draft-04/schema#"})",
       R"(Unsupported schema dialect in "$schema".)"},
      {std::string("{") + kDraft07 + R"(,"format":"email"})",
       R"(Schema keyword "format" at / names a format this validator cannot check.)"},
      {"[]", "Schema at / is not an object."},
      {"true", "Schema at / is not an object."},
  };
  for (const Refusal& r : refusals) {
    auto validator = SchemaValidator::compile(parse(r.schema));
    ASSERT_FALSE(validator.ok()) << r.schema;
    EXPECT_EQ(validator.error().message, r.message) << r.schema;
    EXPECT_EQ(validator.error().kind, ErrorKind::kInvalidData);
  }
}

TEST(SchemaValidatorTest, RefusesPatternsRe2CannotCompile) {
  for (const char* schema : {R"({"pattern":"(?<=a)b"})", R"({"pattern":"(a"})", R"({"pattern":"(a)\\1"})"}) {
    auto validator = SchemaValidator::compile(parse(schema));
    ASSERT_FALSE(validator.ok()) << schema;
    EXPECT_EQ(validator.error().message.rfind(
                  R"(Schema keyword "pattern" at / is not a supported regular expression: )", 0),
              0u)
        << validator.error().message;
  }
}

TEST(SchemaValidatorTest, ChecksTheLargestBase64Argument) {
  SchemaValidator validator =
      compiled(R"({"type":"string","maxLength":160000,"pattern":"^[A-Za-z0-9+/]*={0,2}$"})");
  std::string base64(159998, 'A');
  for (std::size_t i = 0; i < base64.size(); i += 7) base64[i] = "Zz9+/"[i % 5];
  base64 += "==";
  ASSERT_EQ(base64.size(), 160000u);
  EXPECT_TRUE(validator.validate(Json(base64)));

  std::string bad_char = base64;
  bad_char[80000] = '*';
  EXPECT_FALSE(validator.validate(Json(bad_char)));
  EXPECT_FALSE(validator.validate(Json(base64.substr(0, 159999) + "===")));
  EXPECT_FALSE(validator.validate(Json(base64 + "A")));  // 160001 characters
}

TEST(SchemaValidatorTest, CountsCodePointsOfStringsBuiltInProcess) {
  // A value built in the process may hold bytes that are not UTF-8; a code point is counted for
  // every byte that is not a continuation byte, however the string is made.
  const std::string continuations = "\x80\x80\x80\x80";
  EXPECT_FALSE(compiled(R"({"minLength":1})").validate(Json(continuations)));
  EXPECT_TRUE(compiled(R"({"maxLength":0})").validate(Json(continuations)));
  EXPECT_TRUE(compiled(R"({"minLength":2,"maxLength":2})").validate(Json("a" + continuations + "b")));
}

TEST(SchemaValidatorTest, CopiesShareTheCompiledSchema) {
  std::optional<SchemaValidator> copy;
  {
    SchemaValidator original = compiled(R"({"properties":{"a":{"pattern":"^x+$"}}})");
    copy = original;
  }
  EXPECT_TRUE(copy->validate(parse(R"({"a":"xxx"})")));
  EXPECT_FALSE(copy->validate(parse(R"({"a":"xy"})")));
}

}  // namespace
}  // namespace quorvane
