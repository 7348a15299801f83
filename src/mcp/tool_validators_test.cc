#include "mcp/tool_validators.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// The validators compiled from the schema texts judge exactly as the catalog's, for every tool.
TEST(ToolValidators, JudgeAsTheCatalogsValidators) {
  auto catalog = ToolCatalog::load();
  ASSERT_TRUE(catalog.ok()) << catalog.error().message;
  ToolValidators validators;
  for (const std::string& tool : (*catalog)->tool_names()) {
    ASSERT_NE(validators.validator(tool), nullptr) << tool;
    EXPECT_EQ(validators.validator(tool), validators.validator(tool)) << "compiled once: " << tool;
  }
  const char* space = R"("spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f")";
  const std::pair<std::string, std::string> calls[] = {
      {"click", std::string("{") + space + R"(,"tabId":1,"locator":{"frame":"0.1.2"}})"},
      {"click", std::string("{") + space + R"(,"tabId":-1})"},
      {"attach_file",
       std::string("{") + space +
           R"(,"tabId":1,"locator":{"css":"input"},"filename":"r.pdf","base64":"QUJD"})"},
      {"attach_file",
       std::string("{") + space +
           R"(,"tabId":1,"locator":{"css":"input"},"filename":"r.pdf","base64":"QU*D"})"},
      {"open_tab", std::string("{") + space + R"(,"url":"https://example.com/a"})"},
      {"open_tab", std::string("{") + space + R"(,"url":"example.com"})"},
      {"list_spaces", "{}"},
      {"list_spaces", R"({"x":1})"},
  };
  for (const auto& [tool, text] : calls) {
    auto arguments = parse_json(text);
    ASSERT_TRUE(arguments.ok()) << text;
    EXPECT_EQ(validators.validator(tool)->validate(*arguments),
              (*catalog)->validator(tool)->validate(*arguments))
        << tool << " " << text;
  }
}

TEST(ToolValidators, KnowNoOtherTool) {
  ToolValidators validators;
  for (std::string_view name : {"navigate", "", "Click", "click "}) {
    EXPECT_EQ(validators.validator(name), nullptr) << name;
  }
}

// A schema that does not compile gives no validator, as the catalog's first-use compilation does.
TEST(ToolValidators, ASchemaThatDoesNotCompileGivesNoValidator) {
  const ToolSchemaText tools[] = {{"a", R"({"if":{}})"}, {"b", R"({"type":"object"})"}};
  ToolValidators validators(tools);
  EXPECT_EQ(validators.validator("a"), nullptr);
  EXPECT_NE(validators.validator("b"), nullptr);
}

}  // namespace
}  // namespace quorvane
