#include "mcp/inspection_flow.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

Json json(const char* text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

Error failure(const char* message) { return make_error(ErrorKind::kOther, message); }

struct CompatibilityCase {
  const char* tool;
  Result<Json> outcome;
  const char* expected_error;  // nullptr: passes
};

TEST(Compatibility, Table) {
  const char* good =
      R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":["click","connection_info"],"x":1})";
  const CompatibilityCase cases[] = {
      {"click", json(good), nullptr},
      {"connection_info", json(good), nullptr},
      {"screenshot", json(good),
       "The running extension and connector do not support this tool together."},
      {"click",
       json(R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.5","tools":["click"]})"),
       "The running extension and connector do not support this tool together."},
      {"click",
       json(R"({"connectorVersion":"1.0.3","extensionVersion":"1.0.4","tools":["click"]})"),
       "The running extension and connector do not support this tool together."},
      {"click", json(R"({"extensionVersion":"1.0.4","tools":["click"]})"),
       "The running extension and connector do not support this tool together."},
      {"click", json(R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":[]})"),
       "The running extension and connector do not support this tool together."},
      {"click", json(R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":"click"})"),
       "The running extension and connector do not support this tool together."},
      {"click",
       json(
           R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":[["click"],"Click"]})"),
       "The running extension and connector do not support this tool together."},
      {"click", json(R"(["1.0.4"])"),
       "The running extension and connector do not support this tool together."},
      {"click", json("null"),
       "The running extension and connector do not support this tool together."},
      {"click", failure("Unknown browser command: connection_info"),
       "The running Chrome extension predates automatic version checks. Reload Chrome Quorvane to "
       "activate the installed update."},
      {"click", failure("Open the Chrome side panel and choose Connect agent."),
       "Connection check failed: Open the Chrome side panel and choose Connect agent."},
      {"click", failure("Chrome did not respond in time."),
       "Connection check failed: Chrome did not respond in time."},
      {"click", failure("unknown browser command"),
       "Connection check failed: unknown browser command"},
  };
  for (const auto& c : cases) {
    auto judged = judge_compatibility(c.tool, c.outcome);
    if (c.expected_error == nullptr) {
      EXPECT_TRUE(judged.ok()) << c.tool;
      if (judged.ok()) {
        EXPECT_EQ(*judged, *c.outcome);
      }
    } else {
      ASSERT_FALSE(judged.ok()) << c.tool;
      EXPECT_EQ(judged.error().message, c.expected_error);
    }
  }
}

struct MergeCase {
  const char* name;
  const char* arguments;
  const char* background;
  const char* expected_fallback_args;  // nullptr: no toolbar request
  Result<Json> toolbar;
  const char* expected_answer;
};

TEST(InspectionFlow, Table) {
  const char* two =
      R"({"spaceId":"s","tabId":1,"extensions":[{"name":"A","waitForText":"w"},{"name":"B","actionButton":"Go","timeoutMs":2000}]})";
  const MergeCase cases[] = {
      {"both have receivers", two,
       R"({"tabId":7,"targetUrl":"https://p.example/","extensions":[{"status":"ok","text":"a"},{"status":"ok","text":"b"}]})",
       nullptr, Json(),
       R"({"extensions":[{"status":"ok","text":"a"},{"status":"ok","text":"b"}]})"},
      {"second has no receiver", two,
       R"({"tabId":7,"targetUrl":"https://p.example/","extensions":[{"status":"ok"},{"status":"no_receiver","extensionId":"bbbb"}]})",
       R"({"expectedUrl":"https://p.example/","extensions":[{"actionButton":"Go","extensionId":"bbbb","name":"B","timeoutMs":2000}],"spaceId":"s","tabId":7})",
       json(R"({"extensions":[{"status":"popup","text":"B text"}]})"),
       R"({"extensions":[{"status":"ok"},{"status":"popup","text":"B text"}]})"},
      {"toolbar fails", two,
       R"({"tabId":7,"extensions":[{"status":"no_receiver","extensionId":"aaaa"},{"status":"no_receiver"}]})",
       R"({"expectedUrl":null,"extensions":[{"extensionId":"aaaa","name":"A","waitForText":"w"},{"actionButton":"Go","extensionId":null,"name":"B","timeoutMs":2000}],"spaceId":"s","tabId":7})",
       failure("Another toolbar inspection is running."),
       R"({"extensions":[{"extensionId":"aaaa","status":"no_receiver","toolbarError":"Another toolbar inspection is running."},{"status":"no_receiver","toolbarError":"Another toolbar inspection is running."}]})"},
      {"toolbar lists a different count", two,
       R"({"extensions":[{"status":"no_receiver","extensionId":"aaaa"},{"status":"ok"}]})",
       R"({"expectedUrl":null,"extensions":[{"extensionId":"aaaa","name":"A","waitForText":"w"}],"spaceId":"s","tabId":null})",
       json(R"({"extensions":[{"x":1},{"x":2}]})"),
       R"({"extensions":[{"extensionId":"aaaa","status":"no_receiver"},{"status":"ok"}]})"},
      {"toolbar reply not an object", two, R"({"extensions":[{"status":"no_receiver"}]})",
       R"({"expectedUrl":null,"extensions":[{"extensionId":null,"name":"A","waitForText":"w"}],"spaceId":"s","tabId":null})",
       json(R"([{"x":1}])"), R"({"extensions":[{"status":"no_receiver"}]})"},
      {"argument has no item at that position", R"({"spaceId":"s","extensions":[{"name":"A"}]})",
       R"({"extensions":[{"status":"ok"},{"status":"no_receiver","extensionId":"cccc"}]})",
       R"({"expectedUrl":null,"extensions":[{"extensionId":"cccc"}],"spaceId":"s","tabId":null})",
       json(R"({"extensions":[{"done":true}]})"),
       R"({"extensions":[{"status":"ok"},{"done":true}]})"},
      {"extensions not an array", two, R"({"tabId":3,"extensions":"none","other":1})", nullptr,
       Json(), R"({"extensions":"none","other":1})"},
      {"status must be the string no_receiver", two,
       R"({"extensions":[{"status":["no_receiver"]},"no_receiver"]})", nullptr, Json(),
       R"({"extensions":[{"status":["no_receiver"]},"no_receiver"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolbarFallback plan = plan_toolbar_fallback(json(c.arguments), json(c.background));
    if (c.expected_fallback_args == nullptr) {
      EXPECT_TRUE(plan.positions.empty());
    } else {
      ASSERT_FALSE(plan.positions.empty());
      EXPECT_EQ(to_json_text(plan.arguments), c.expected_fallback_args);
      merge_toolbar_outcome(plan, c.toolbar);
    }
    EXPECT_EQ(to_json_text(plan.answer), c.expected_answer);
  }
}

}  // namespace
}  // namespace quorvane
