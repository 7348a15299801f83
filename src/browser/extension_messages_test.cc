#include "browser/extension_messages.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

const std::vector<std::string> kCatalog = {"inspect_toolbar_popups", "screenshot", "list_tabs",
                                           "inspect_extension_popups"};

Uuid sample_id() { return *Uuid::parse("8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b"); }

TEST(ExtensionMessages, ReadyListsMembersInNameOrder) {
  Json ready = build_ready_message({"screenshot", "list_tabs"}, {"codex", "other"}, "de-DE");
  EXPECT_EQ(to_json_text(ready),
            R"({"clients":["codex","other"],"tools":["screenshot","list_tabs"],"type":"ready",)"
            R"("version":"1.0.4","windowsLanguage":"de-DE"})");
}

TEST(ExtensionMessages, ReadyWithoutLanguageCarriesNull) {
  Json ready = build_ready_message({}, {}, std::nullopt);
  EXPECT_EQ(to_json_text(ready),
            R"({"clients":[],"tools":[],"type":"ready","version":"1.0.4","windowsLanguage":null})");
}

TEST(ExtensionMessages, RequestListsMembersInNameOrder) {
  IncomingRequest request;
  request.agent_id = *Uuid::parse("{0F0E0D0C-0B0A-4908-8706-050403020100}");
  request.client = "claude";
  request.command = "inspect_extension_popups";
  request.args = Json{{"z", 1}, {"a", nullptr}};
  Json message =
      build_request_message(sample_id(), request, "inspect_extensions_background", 1700000040000);
  EXPECT_EQ(to_json_text(message),
            R"({"agentId":"0f0e0d0c-0b0a-4908-8706-050403020100","args":{"a":null,"z":1},)"
            R"("client":"claude","command":"inspect_extensions_background",)"
            R"("deadline":1700000040000,"id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b",)"
            R"("type":"request"})");
}

TEST(ExtensionMessages, CancelAndToolbarDone) {
  EXPECT_EQ(to_json_text(build_cancel_message(sample_id())),
            R"({"id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b","type":"cancel"})");
  EXPECT_EQ(to_json_text(build_toolbar_done_message(sample_id())),
            R"({"id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b","type":"toolbar_done"})");
}

struct ClassifyCase {
  const char* text;
  int kind;  // index in ExtensionMessage: 0 ignored, 1 capabilities, 2 toolbar cancel, 3 response
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, Kind) {
  auto message = classify_extension_message(*parse_json(GetParam().text), kCatalog);
  EXPECT_EQ(message.index(), static_cast<std::size_t>(GetParam().kind)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyTest,
    ::testing::Values(
        ClassifyCase{R"({"type":"capabilities","version":"1.0.4","tools":[]})", 1},
        ClassifyCase{R"({"type":"capabilities","version":"1.0.4"})", 1},
        ClassifyCase{R"({"type":"capabilities","version":"1.0.3","tools":["screenshot"]})", 0},
        ClassifyCase{R"({"type":"capabilities","tools":["screenshot"]})", 0},
        ClassifyCase{R"({"type":"capabilities","version":"1.0.3",)"
                     R"("id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b"})",
                     3},
        ClassifyCase{R"({"type":"toolbar_cancel","id":"8c2f1e4a5b6d4e7f9a0b1c2d3e4f5a6b"})", 2},
        ClassifyCase{R"({"type":"toolbar_cancel","id":"not-a-uuid"})", 0},
        ClassifyCase{R"({"type":"toolbar_cancel"})", 0},
        ClassifyCase{R"({"id":"8C2F1E4A-5B6D-4E7F-9A0B-1C2D3E4F5A6B","result":null})", 3},
        ClassifyCase{R"({"id":"{8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b}","type":"other"})", 3},
        ClassifyCase{R"({"id":"urn:uuid:8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b","error":"x"})", 3},
        ClassifyCase{R"({"id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6","result":1})", 0},
        ClassifyCase{R"({"id":42,"result":1})", 0}, ClassifyCase{R"({"result":1})", 0},
        ClassifyCase{R"([{"id":"8c2f1e4a-5b6d-4e7f-9a0b-1c2d3e4f5a6b"}])", 0},
        ClassifyCase{R"("capabilities")", 0}, ClassifyCase{"17", 0}, ClassifyCase{"null", 0}));

TEST(ExtensionMessages, ResponseKeepsTheWholeObjectAndParsesTheId) {
  const char* text = R"({"id":"{8C2F1E4A-5B6D-4E7F-9A0B-1C2D3E4F5A6B}","type":"x","result":[1]})";
  auto message = classify_extension_message(*parse_json(text), kCatalog);
  auto& response = std::get<ResponseMessage>(message);
  EXPECT_EQ(response.id, sample_id());
  EXPECT_EQ(response.message, *parse_json(text));
}

TEST(ExtensionMessages, CapabilitiesKeepCatalogNamesOnceInCatalogOrder) {
  auto message = classify_extension_message(
      *parse_json(R"({"type":"capabilities","version":"1.0.4","tools":)"
                  R"(["list_tabs","unknown_tool",7,"screenshot","list_tabs","Screenshot",null]})"),
      kCatalog);
  EXPECT_EQ(std::get<CapabilitiesMessage>(message).tools,
            (std::vector<std::string>{"screenshot", "list_tabs"}));
}

TEST(ExtensionMessages, CapabilitiesWithoutAnArrayDeclareNothing) {
  for (const char* tools : {R"("screenshot")", "null", R"({"screenshot":true})"}) {
    auto message = classify_extension_message(
        *parse_json(std::string(R"({"type":"capabilities","version":"1.0.4","tools":)") + tools +
                    "}"),
        kCatalog);
    EXPECT_TRUE(std::get<CapabilitiesMessage>(message).tools.empty()) << tools;
  }
}

TEST(ExtensionMessages, CapabilityListFollowsACatalogWithRepeatedNames) {
  EXPECT_EQ(capability_list(Json{"b", "a"}, {"a", "b", "a"}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace quorvane
