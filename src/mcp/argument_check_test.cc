#include "mcp/argument_check.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct RuleCase {
  const char* tool;
  const char* arguments;
  std::optional<std::string_view> failure;
};

// Arguments here already match their schema; these are the rules checked after it.
TEST(ArgumentRules, Table) {
  const RuleCase cases[] = {
      // click and fill: exactly one of ref and locator.
      {"click", R"({"ref":"e1"})", std::nullopt},
      {"click", R"({"locator":{"css":"#a"}})", std::nullopt},
      {"click", R"({"ref":"e1","locator":{"css":"#a"}})", kExactlyOneTarget},
      {"click", R"({})", kExactlyOneTarget},
      {"fill", R"({"value":"x"})", kExactlyOneTarget},
      {"fill", R"({"value":"x","ref":"e2"})", std::nullopt},
      {"click", R"({"locator":{}})", kNeedSelector},
      {"click", R"({"locator":{"frame":"0.1"}})", kNeedSelector},
      {"click", R"({"locator":{"role":"button"}})", std::nullopt},
      {"click", R"({"locator":{"name":"OK"}})", std::nullopt},
      // Other tools: no exactly-one rule, but locator and destination name a selector.
      {"snapshot", R"({})", std::nullopt},
      {"press_key", R"({"locator":{"frame":"0"}})", kNeedSelector},
      {"press_key", R"({"locator":null})", std::nullopt},
      {"drag_to", R"({"locator":{"css":"a"},"destination":{"frame":"0"}})", kNeedSelector},
      {"drag_to", R"({"locator":{"frame":"0"},"destination":{"css":"a"}})", kNeedSelector},
      {"drag_to", R"({"locator":{"css":"a"},"destination":{"name":"b"}})", std::nullopt},
      {"drag_to", R"({"locator":{"css":"a"},"destination":{"role":null,"frame":"0"}})",
       kNeedSelector},
      // Steps, in array order; the first failing step decides.
      {"run_steps", R"({"steps":[{"action":"navigate","url":"https://a.example/"}]})",
       std::nullopt},
      {"run_steps", R"({"steps":[{"action":"focus","ref":"e1"}]})", std::nullopt},
      {"run_steps", R"({"steps":[{"action":"click"}]})", kExactlyOneTarget},
      {"run_steps", R"({"steps":[{"action":"double_click","ref":"a","locator":{"css":"b"}}]})",
       kExactlyOneTarget},
      {"run_steps", R"({"steps":[{"action":"select","value":"v","locator":{"css":"s"}}]})",
       std::nullopt},
      {"run_steps", R"({"steps":[{"action":"hover","locator":{}}]})", kNeedSelector},
      {"run_steps", R"({"steps":[{"action":"scroll","amount":5,"direction":"down"}]})",
       std::nullopt},
      {"run_steps", R"({"steps":[{"action":"scroll","amount":5,"direction":"up","ref":"e"}]})",
       std::nullopt},
      {"run_steps", R"({"steps":[{"action":"scroll","ref":"e","locator":{"css":"x"}}]})",
       kAtMostOneTarget},
      {"run_steps", R"({"steps":[{"action":"wait_for"}]})", kOneWaitCondition},
      {"run_steps", R"({"steps":[{"action":"wait_for","text":"a"}]})", std::nullopt},
      {"run_steps", R"({"steps":[{"action":"wait_for","loadState":"complete","timeoutMs":60}]})",
       std::nullopt},
      {"run_steps", R"({"steps":[{"action":"wait_for","locator":{"css":"x"},"frame":"0"}]})",
       std::nullopt},
      {"run_steps",
       R"({"steps":[{"action":"focus","ref":"e"},{"action":"wait_for","text":"a","url":"https://b.example/"}]})",
       kOneWaitCondition},
      {"run_steps", R"({"steps":[{"action":"wait_for","locator":{"frame":"0"}}]})", kNeedSelector},
      {"run_steps", R"({"steps":[{"action":"click"},{"action":"wait_for"}]})", kExactlyOneTarget},
      {"save_steps", R"({"steps":[{"action":"wait_for"}]})", kOneWaitCondition},
      // A wait_for with a null locator: the member exists, so it is the one condition.
      {"run_steps", R"({"steps":[{"action":"wait_for","locator":null}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto arguments = parse_json(c.arguments);
    ASSERT_TRUE(arguments.ok()) << c.arguments;
    EXPECT_EQ(check_argument_rules(c.tool, *arguments), c.failure) << c.tool << " " << c.arguments;
  }
}

}  // namespace
}  // namespace quorvane
