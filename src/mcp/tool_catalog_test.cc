#include "mcp/tool_catalog.h"

#include <gtest/gtest.h>

#include "mcp/server_identity.h"

#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr const char* kDraft07 = "http://json-schema.org/draft-07/schema#";

const std::vector<std::string> kCatalogOrder = {
    "inspect_toolbar_popups", "drag_to",         "press_key",        "snapshot_region",
    "save_steps",             "run_saved_steps", "list_saved_steps", "forget_steps",
    "screenshot",             "attach_file",     "download_link",    "download_status",
    "cancel_download",        "connection_info", "list_extensions",  "close_space",
    "close_tab",              "reload_tab",      "list_spaces",      "create_space",
    "request_control",        "inspect_extension_popups",            "release_space",
    "list_tabs",              "open_tab",        "snapshot",         "click",
    "fill",                   "run_steps",       "set_session_name", "list_frames",
    "click_point"};

Json parse(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

std::shared_ptr<const ToolCatalog> embedded_catalog() {
  static const std::shared_ptr<const ToolCatalog> catalog = [] {
    auto loaded = ToolCatalog::load();
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    return loaded.ok() ? *loaded : nullptr;
  }();
  return catalog;
}

TEST(ToolCatalogTest, ListsTheToolsInCatalogOrder) {
  auto catalog = embedded_catalog();
  ASSERT_TRUE(catalog);
  const Json& tools = catalog->listed_tools();
  ASSERT_EQ(tools.size(), 32u);
  EXPECT_EQ(tools.front()["name"], "inspect_toolbar_popups");
  EXPECT_EQ(tools.back()["name"], "click_point");
  EXPECT_EQ(catalog->tool_names(), kCatalogOrder);
  auto names = catalog_tool_names();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, kCatalogOrder);
}

// tools/list answers from the text written at build time: it is the loaded list's text, byte for
// byte, and so are the whole results of both eras built from it.
TEST(ToolCatalogTest, ListedToolsTextIsTheLoadedListsText) {
  const Json& tools = embedded_catalog()->listed_tools();
  EXPECT_EQ(kListedToolsText, to_json_text(tools));
  for (ProtocolEra era : {ProtocolEra::kHandshake, ProtocolEra::kStateless}) {
    EXPECT_EQ(tools_list_result_text(kListedToolsText, era),
              to_json_text(tools_list_result(tools, era)));
  }
}

// Each tool's schema text written at build time is the loaded tool's inputSchema, byte for byte.
TEST(ToolCatalogTest, SchemaTextsAreTheListedSchemas) {
  const Json& tools = embedded_catalog()->listed_tools();
  ASSERT_EQ(kToolSchemaTexts.size(), tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(kToolSchemaTexts[i].name, tools[i]["name"].get<std::string>());
    EXPECT_EQ(kToolSchemaTexts[i].input_schema, to_json_text(tools[i]["inputSchema"]))
        << kToolSchemaTexts[i].name;
  }
}

TEST(ToolCatalogTest, ListedToolsCarryOnlyNameDescriptionSchemaAndHints) {
  const std::set<std::string> read_only = {"connection_info", "list_extensions", "list_spaces"};
  const Json& tools = embedded_catalog()->listed_tools();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Json& tool = tools[i];
    const std::string name = tool["name"];
    SCOPED_TRACE(name);
    EXPECT_FALSE(tool.contains("execution"));
    EXPECT_TRUE(tool["description"].is_string());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    if (i < 30) {
      ASSERT_EQ(tool.size(), 4u);
      EXPECT_EQ(tool["annotations"],
                Json({{"readOnlyHint", read_only.count(name) == 1}, {"openWorldHint", true}}));
    } else {
      EXPECT_EQ(tool.size(), 3u);
      EXPECT_FALSE(tool.contains("annotations"));
    }
  }
}

TEST(ToolCatalogTest, TextHoldsExecutionOnTheFirstThirtyTools) {
  Json text = parse(std::string(kToolCatalogText));
  ASSERT_EQ(text.size(), 32u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(text[i]["name"].dump());
    if (i < 30) {
      EXPECT_EQ(text[i]["execution"], Json({{"taskSupport", "forbidden"}}));
    } else {
      EXPECT_FALSE(text[i].contains("execution"));
    }
  }
}

TEST(ToolCatalogTest, DialectIsNamedOnTheDraft07Tools) {
  const std::set<std::string> draft07 = {"list_spaces", "create_space", "request_control",
                                         "release_space", "list_tabs", "open_tab", "snapshot",
                                         "click", "fill", "run_steps", "set_session_name"};
  for (const Json& tool : embedded_catalog()->listed_tools()) {
    const Json& schema = tool["inputSchema"];
    SCOPED_TRACE(tool["name"].dump());
    if (draft07.count(tool["name"]) == 1) {
      EXPECT_EQ(schema.value("$schema", ""), kDraft07);
    } else {
      EXPECT_FALSE(schema.contains("$schema"));
    }
  }
}

TEST(ToolCatalogTest, KeepsDescriptionsAndSchemasAsWritten) {
  const Json& tools = embedded_catalog()->listed_tools();
  EXPECT_EQ(tools[0]["description"],
            "Directly open one or two installed toolbar popups on the same currently selected "
            "foreground managed product tab. Resolve names automatically. Reads accessible popup "
            "text and optionally presses an exact labeled button. Does not activate another tab or "
            "window.");
  EXPECT_EQ(tools[19]["description"],
            "Create or reopen a workspace in a background tab in the user's current normal Chrome "
            "window. Use only when the user asks to open a space or work on the specified HTTP or "
            "HTTPS site. New and reopened spaces start under agent control when the connector is "
            "ready.");
  EXPECT_EQ(tools[31]["description"], "Dispatch a synthetic click at document viewport CSS coordinates.");
  EXPECT_EQ(tools[13]["inputSchema"],
            parse(R"({"type":"object","properties":{},"required":[],"additionalProperties":false})"));
  EXPECT_EQ(tools[18]["inputSchema"], parse(std::string(R"({"$schema":")") + kDraft07 +
                                            R"(","type":"object","properties":{}})"));
  EXPECT_EQ(tools[9]["inputSchema"]["properties"]["filename"]["pattern"], "^[^/\\\\\\\\]+$");
  EXPECT_EQ(tools[9]["inputSchema"]["required"],
            parse(R"(["spaceId","tabId","locator","filename","base64"])"));
  EXPECT_EQ(tools[19]["inputSchema"]["properties"]["separateWindow"]["description"],
            "Create a dedicated unfocused window for this space.");
  EXPECT_EQ(tools[26]["inputSchema"]["properties"]["documentId"],
            parse(R"({"type":"string","description":"Document ID from list_frames."})"));
  EXPECT_EQ(tools[31]["inputSchema"]["properties"]["documentId"], parse(R"({"type":"string"})"));
}

// ---- Argument validation against the embedded schemas -----------------------------------------

constexpr const char* kSpace = "8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f";

struct ArgumentCase {
  std::string tool;
  std::string arguments;  // "$S" stands for a valid space id
  bool valid;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.tool << " " << c.arguments; }

class ToolArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ToolArgumentsTest, ValidatesAgainstTheToolSchema) {
  const ArgumentCase& c = GetParam();
  std::string text = c.arguments;
  for (std::size_t at; (at = text.find("$S")) != std::string::npos;) text.replace(at, 2, kSpace);
  const SchemaValidator* validator = embedded_catalog()->validator(c.tool);
  ASSERT_NE(validator, nullptr) << c.tool;
  EXPECT_EQ(validator->validate(parse(text)), c.valid);
}

std::string steps_call(const std::string& steps) {
  return R"({"spaceId":"$S","tabId":1,"name":"n","steps":)" + steps + "}";
}
std::string run_steps_call(const std::string& steps) {
  return R"({"spaceId":"$S","tabId":1,"steps":)" + steps + "}";
}
std::string repeated_step(int count) {
  std::string steps = "[";
  for (int i = 0; i < count; ++i) steps += std::string(i ? "," : "") + R"({"action":"focus","ref":"e1"})";
  return steps + "]";
}

INSTANTIATE_TEST_SUITE_P(
    OpenAndClosedSchemas, ToolArgumentsTest,
    ::testing::Values(
        ArgumentCase{"list_spaces", "{}", true},
        ArgumentCase{"list_spaces", R"({"anything":1,"else":[true]})", true},
        ArgumentCase{"list_spaces", "[]", false},
        ArgumentCase{"connection_info", "{}", true},
        ArgumentCase{"connection_info", R"({"x":1})", false},
        ArgumentCase{"connection_info", R"({"spaceId":"$S"})", false},
        ArgumentCase{"list_extensions", "{}", true},
        ArgumentCase{"list_extensions", R"({"name":""})", true},
        ArgumentCase{"release_space", R"({"spaceId":"$S","extra":1})", true},
        ArgumentCase{"close_space", R"({"spaceId":"$S","extra":1})", false},
        ArgumentCase{"create_space", R"({"url":"https://example.com","separateWindow":true})", true},
        ArgumentCase{"create_space", R"({"url":"https://example.com","separateWindow":"yes"})", false},
        ArgumentCase{"create_space", R"({"url":"https://example.com","extra":1})", false},
        ArgumentCase{"create_space", R"({"name":"work"})", false}));

INSTANTIATE_TEST_SUITE_P(
    Extensions, ToolArgumentsTest,
    ::testing::Values(
        ArgumentCase{"inspect_toolbar_popups", R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A"}]})", true},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A"},{"name":"B"},{"name":"C"}]})", false},
        ArgumentCase{"inspect_toolbar_popups", R"({"spaceId":"$S","tabId":1,"extensions":[]})", false},
        ArgumentCase{"inspect_toolbar_popups", R"({"spaceId":"$S","tabId":1,"extensions":[{}]})", false},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"actionButton":"OK"}]})", false},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A","extensionId":"abcdefghijklmnopabcdefghijklmnop"}]})",
                     true},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"extensionId":"abcdefghijklmnopabcdefghijklmnoq"}]})",
                     false},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A","timeoutMs":999}]})", false},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A","timeoutMs":15000}]})", true},
        ArgumentCase{"inspect_toolbar_popups",
                     R"({"spaceId":"$S","tabId":1,"extensions":[{"name":"A","color":"red"}]})", false},
        ArgumentCase{"inspect_toolbar_popups", R"({"spaceId":"$S","extensions":[{"name":"A"}]})", false},
        ArgumentCase{"inspect_extension_popups", R"({"spaceId":"$S","extensions":[{"name":"A"}]})", true}));

INSTANTIATE_TEST_SUITE_P(
    Steps, ToolArgumentsTest,
    ::testing::Values(
        ArgumentCase{"save_steps", steps_call(repeated_step(8)), true},
        ArgumentCase{"save_steps", steps_call(repeated_step(9)), false},
        ArgumentCase{"save_steps", steps_call("[]"), false},
        ArgumentCase{"run_steps", run_steps_call(repeated_step(9)), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"navigate","url":"https://example.com"}])"), true},
        ArgumentCase{"run_steps",
                     run_steps_call(R"([{"action":"navigate","url":"https://example.com","locator":{}}])"), false},
        ArgumentCase{"save_steps", steps_call(R"([{"action":"navigate","url":"example"}])"), true},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"navigate","url":"example"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"wait_for","url":"example"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"fill"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"fill","value":"x","ref":"e2"}])"), true},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"select","value":"x","text":"t"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"scroll","amount":10,"direction":"up"}])"), true},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"scroll","amount":10,"direction":"left"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"scroll","amount":2001,"direction":"up"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"wait_for","loadState":"complete"}])"), true},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"wait_for","loadState":"loaded"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"wait_for","timeoutMs":49}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"type","ref":"e1"}])"), false},
        ArgumentCase{"run_steps", run_steps_call(R"([{"action":"double_click","locator":{"role":"button"}}])"), true},
        ArgumentCase{"run_steps", R"({"spaceId":"$S","tabId":1,"steps":[{"action":"focus"}],"snapshot":"none"})", true},
        ArgumentCase{"run_steps", R"({"spaceId":"$S","tabId":1,"steps":[{"action":"focus"}],"snapshot":"full_page"})", true},
        ArgumentCase{"run_steps", R"({"spaceId":"$S","tabId":1,"steps":[{"action":"focus"}],"snapshot":"all"})", false}));

INSTANTIATE_TEST_SUITE_P(
    SpaceIds, ToolArgumentsTest,
    ::testing::Values(
        ArgumentCase{"request_control", R"({"spaceId":"$S"})", true},
        ArgumentCase{"request_control", R"({"spaceId":"abc"})", false},
        ArgumentCase{"request_control", R"({"spaceId":"00000000-0000-0000-0000-000000000000"})", true},
        ArgumentCase{"request_control", R"({"spaceId":"ffffffff-ffff-ffff-ffff-ffffffffffff"})", true},
        ArgumentCase{"request_control", R"({"spaceId":"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"})", false},
        ArgumentCase{"request_control", R"({"spaceId":"8f14e45f-ceea-467f-c0e6-4b5a3c2d1e0f"})", false},
        ArgumentCase{"request_control", R"({"spaceId":" 8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f"})", false},
        ArgumentCase{"save_steps",
                     R"({"spaceId":"8F14E45F-CEEA-467F-A0E6-4B5A3C2D1E0F","tabId":1,"name":"n","steps":[{"action":"focus"}]})",
                     true},
        ArgumentCase{"save_steps",
                     R"({"spaceId":"8f14e45f-ceea-967f-a0e6-4b5a3c2d1e0f","tabId":1,"name":"n","steps":[{"action":"focus"}]})",
                     false},
        ArgumentCase{"drag_to", R"({"spaceId":"abc","tabId":0,"locator":{},"destination":{"css":"#x"}})", true},
        ArgumentCase{"close_tab", R"({"spaceId":"abc","tabId":1})", true},
        ArgumentCase{"list_frames", R"({"spaceId":"","tabId":1})", true}));

INSTANTIATE_TEST_SUITE_P(
    Values, ToolArgumentsTest,
    ::testing::Values(
        ArgumentCase{"attach_file",
                     R"({"spaceId":"$S","tabId":1,"locator":{"css":"input"},"filename":"report.pdf","base64":"QUJD"})", true},
        ArgumentCase{"attach_file",
                     R"({"spaceId":"$S","tabId":1,"locator":{"css":"input"},"filename":"a/b.pdf","base64":"QUJD"})", false},
        ArgumentCase{"attach_file",
                     R"({"spaceId":"$S","tabId":1,"locator":{"css":"input"},"filename":"a\\b.pdf","base64":"QUJD"})", false},
        ArgumentCase{"attach_file",
                     R"({"spaceId":"$S","tabId":1,"locator":{"css":"input"},"filename":"r.pdf","base64":"QU*D"})", false},
        ArgumentCase{"open_tab", R"({"spaceId":"$S","url":"https://example.com/a"})", true},
        ArgumentCase{"open_tab", R"({"spaceId":"$S","url":"example.com"})", false},
        ArgumentCase{"open_tab", R"({"spaceId":"$S","url":"https://exa mple.com"})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":9007199254740991,"locator":{"frame":"0.1.2"}})", true},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":9007199254740992})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":-1})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":1,"locator":{"frame":"1.0"}})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":1,"locator":{"frame":"0.1.1.1.1.1.1.1.1.1.1.1.1"}})", true},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":1,"locator":{"frame":"0.1.1.1.1.1.1.1.1.1.1.1.1.1"}})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":1,"locator":{"role":""}})", false},
        ArgumentCase{"click", R"({"spaceId":"$S","tabId":1,"locator":{"text":"x"}})", false},
        ArgumentCase{"close_tab", R"({"spaceId":"$S","tabId":3.0})", true},
        ArgumentCase{"close_tab", R"({"spaceId":"$S","tabId":3.5})", false},
        ArgumentCase{"close_tab", R"({"spaceId":"$S","tabId":18446744073709551615})", true},
        ArgumentCase{"download_status", R"({"spaceId":"$S","downloadId":-1})", false},
        ArgumentCase{"click_point", R"({"spaceId":"x","tabId":1,"x":1.5,"y":0})", true},
        ArgumentCase{"click_point", R"({"spaceId":"x","tabId":1,"x":-1,"y":0})", false},
        ArgumentCase{"snapshot", R"({"spaceId":"$S","tabId":1,"scope":"viewport"})", true},
        ArgumentCase{"snapshot", R"({"spaceId":"$S","tabId":1,"scope":"page"})", false},
        ArgumentCase{"fill", R"({"spaceId":"$S","tabId":1})", false},
        ArgumentCase{"set_session_name", R"({"spaceId":"$S","name":""})", false}));

TEST(ToolCatalogTest, KnowsNoOtherTool) {
  EXPECT_EQ(embedded_catalog()->validator("navigate"), nullptr);
  EXPECT_EQ(embedded_catalog()->validator(""), nullptr);
  EXPECT_NE(embedded_catalog()->validator("click"), nullptr);
}

// The MCP server compiles each validator on the first call of its tool; the validators must
// judge exactly as the ones compiled at load (the parameterised cases above use those).
TEST(ToolCatalogTest, ValidatorsCompiledOnFirstUseJudgeAlike) {
  auto lazy = ToolCatalog::load(kToolCatalogText, ValidatorCompilation::kOnFirstUse);
  ASSERT_TRUE(lazy.ok()) << lazy.error().message;
  EXPECT_EQ((*lazy)->listed_tools(), embedded_catalog()->listed_tools());
  EXPECT_EQ((*lazy)->validator("navigate"), nullptr);
  struct Call {
    std::string tool;
    std::string arguments;
    bool valid;
  };
  const Call calls[] = {
      {"click", R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","tabId":1,"locator":{"frame":"0.1.2"}})", true},
      {"click", R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","tabId":-1})", false},
      {"attach_file",
       R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","tabId":1,"locator":{"css":"input"},"filename":"r.pdf","base64":"QUJD"})", true},
      {"attach_file",
       R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","tabId":1,"locator":{"css":"input"},"filename":"r.pdf","base64":"QU*D"})", false},
      {"open_tab", R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","url":"https://example.com/a"})", true},
      {"open_tab", R"({"spaceId":"8f14e45f-ceea-467f-a0e6-4b5a3c2d1e0f","url":"example.com"})", false},
  };
  for (const Call& call : calls) {
    const SchemaValidator* validator = (*lazy)->validator(call.tool);
    ASSERT_NE(validator, nullptr) << call.tool;
    EXPECT_EQ((*lazy)->validator(call.tool), validator) << "compiled once";
    EXPECT_EQ(validator->validate(parse(call.arguments)), call.valid) << call.arguments;
    EXPECT_EQ(embedded_catalog()->validator(call.tool)->validate(parse(call.arguments)), call.valid)
        << call.arguments;
  }
}

TEST(ToolCatalogTest, ASchemaCompiledOnFirstUseThatFailsGivesNoValidator) {
  auto catalog = ToolCatalog::load(R"([{"name":"a","inputSchema":{"if":{}}},
      {"name":"b","inputSchema":{"type":"object"}}])",
                                   ValidatorCompilation::kOnFirstUse);
  ASSERT_TRUE(catalog.ok()) << catalog.error().message;
  EXPECT_EQ((*catalog)->validator("a"), nullptr);
  ASSERT_NE((*catalog)->validator("b"), nullptr);
  EXPECT_TRUE((*catalog)->validator("b")->validate(Json::object()));
}

// ---- Loading other texts ----------------------------------------------------------------------

TEST(ToolCatalogTest, KeepsOnlyMcpToolMembers) {
  auto catalog = ToolCatalog::load(R"([{"name":"a","title":"A","description":"d","inputSchema":{"type":"object"},
      "execution":{"taskSupport":"forbidden"},"_meta":{"k":1},"extra":true,
      "annotations":{"readOnlyHint":true,"idempotentHint":false,"colour":"red"}}])");
  ASSERT_TRUE(catalog.ok()) << catalog.error().message;
  EXPECT_EQ((*catalog)->listed_tools(),
            parse(R"([{"name":"a","title":"A","description":"d","inputSchema":{"type":"object"},"_meta":{"k":1},
                       "annotations":{"readOnlyHint":true,"idempotentHint":false}}])"));
}

TEST(ToolCatalogTest, RefusesBrokenCatalogs) {
  struct Broken {
    std::string text;
    std::string message;
  };
  const Broken cases[] = {
      {R"({"name":"a"})", "Tool catalog: the text is not a JSON array."},
      {R"([{"inputSchema":{}}])", R"(Tool catalog: entry 0 has no string "name".)"},
      {R"([3])", R"(Tool catalog: entry 0 has no string "name".)"},
      {R"([{"name":"a","inputSchema":{}},{"name":"a","inputSchema":{}}])",
       R"(Tool catalog: tool "a" is listed twice.)"},
      {R"([{"name":"a"}])", R"(Tool catalog: tool "a" has no "inputSchema" object.)"},
      {R"([{"name":"a","inputSchema":{"if":{}}}])",
       R"(Tool catalog: tool "a": Unsupported schema keyword "if" at /.)"},
  };
  for (const Broken& b : cases) {
    auto catalog = ToolCatalog::load(b.text);
    ASSERT_FALSE(catalog.ok()) << b.text;
    EXPECT_EQ(catalog.error().message, b.message);
  }
  auto not_json = ToolCatalog::load("[");
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error().message.rfind("Tool catalog: ", 0), 0u);
}

TEST(ToolCatalogTest, NativeHostReadsOnlyStringNames) {
  auto names = catalog_tool_names(R"([{"name":"a"},{"name":3},"b",{"title":"c"},{"name":"d","x":{}}])");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "d"}));
  EXPECT_FALSE(catalog_tool_names(R"({"name":"a"})").ok());
  EXPECT_FALSE(catalog_tool_names("").ok());
}

}  // namespace
}  // namespace quorvane
