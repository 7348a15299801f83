#include "popups/toolbar_request.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

std::string error_of(const Json& payload) {
  auto extensions = read_toolbar_request(payload);
  return extensions.ok() ? "(success)" : extensions.error().message;
}

TEST(ToolbarRequest, DecodesTheExtensionsAndIgnoresOtherMembers) {
  const Json payload = parse_json(R"({"tabId":3,"extensions":[
      {"name":" Notes ","extensionId":"abc","actionButton":"Run","waitForText":" ok","timeoutMs":2500},
      {"name":"Tasks","actionButton":null,"waitForText":null,"timeoutMs":null}]})")
                           .value();
  auto extensions = read_toolbar_request(payload);
  ASSERT_TRUE(extensions.ok()) << extensions.error().message;
  ASSERT_EQ(extensions->size(), 2u);
  const Extension& notes = (*extensions)[0];
  EXPECT_EQ(notes.name, " Notes ");
  EXPECT_EQ(notes.action_button, "Run");
  EXPECT_EQ(notes.wait_for_text, " ok");
  EXPECT_EQ(notes.timeout_ms, 2500u);
  const Extension& tasks = (*extensions)[1];
  EXPECT_EQ(tasks.name, "Tasks");
  EXPECT_FALSE(tasks.action_button || tasks.wait_for_text || tasks.timeout_ms);
}

TEST(ToolbarRequest, RefusesWhatCannotBeDecoded) {
  struct Case {
    const char* payload;
    const char* message;
  };
  const Case cases[] = {
      {R"(null)", R"(Toolbar request: the member "extensions" is missing.)"},
      {R"([])", R"(Toolbar request: the member "extensions" is missing.)"},
      {R"({})", R"(Toolbar request: the member "extensions" is missing.)"},
      {R"({"extensions":null})", R"(Toolbar request: the member "extensions" must be a list.)"},
      {R"({"extensions":{"name":"Notes"}})",
       R"(Toolbar request: the member "extensions" must be a list.)"},
      {R"({"extensions":["Notes"]})",
       R"(Toolbar request: the member "extensions" must be a list of objects.)"},
      {R"({"extensions":[{"id":"x"}]})", R"(Extension: the member "name" is missing.)"},
      {R"({"extensions":[{"name":7}]})", R"(Extension: the member "name" must be a string.)"},
      {R"({"extensions":[{"name":null}]})", R"(Extension: the member "name" must be a string.)"},
      {R"({"extensions":[{"name":"a","actionButton":1}]})",
       R"(Extension: the member "actionButton" must be a string.)"},
      {R"({"extensions":[{"name":"a","waitForText":["x"]}]})",
       R"(Extension: the member "waitForText" must be a string.)"},
      {R"({"extensions":[{"name":"a","timeoutMs":-1}]})",
       R"(Extension: the member "timeoutMs" must be a whole number of milliseconds.)"},
      {R"({"extensions":[{"name":"a","timeoutMs":1500.0}]})",
       R"(Extension: the member "timeoutMs" must be a whole number of milliseconds.)"},
      {R"({"extensions":[{"name":"a","timeoutMs":"1500"}]})",
       R"(Extension: the member "timeoutMs" must be a whole number of milliseconds.)"},
      {R"({"extensions":[{"name":"a","timeoutMs":18446744073709551616}]})",
       R"(Extension: the member "timeoutMs" must be a whole number of milliseconds.)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(parse_json(c.payload).value()), c.message) << c.payload;
}

TEST(ToolbarRequest, NeedsOneOrTwoDistinctNames) {
  struct Case {
    const char* payload;
    bool valid;
  };
  const Case cases[] = {
      {R"({"extensions":[{"name":"Notes"}]})", true},
      {R"({"extensions":[{"name":"Notes"},{"name":"Tasks"}]})", true},
      {R"({"extensions":[]})", false},
      {R"({"extensions":[{"name":"a"},{"name":"b"},{"name":"c"}]})", false},
      {R"({"extensions":[{"name":""}]})", false},
      {R"({"extensions":[{"name":" \t\u3000\u00a0"}]})", false},
      {R"({"extensions":[{"name":"Notes"},{"name":" "}]})", false},
      {R"({"extensions":[{"name":"Notes"},{"name":"nOTES"}]})", false},
      {R"({"extensions":[{"name":"Notes "},{"name":"\u2003notes"}]})", false},
      {R"({"extensions":[{"name":"\u0130stanbul"},{"name":"i\u0307stanbul"}]})", false},
      {R"({"extensions":[{"name":"\u0130stanbul"},{"name":"istanbul"}]})", true},
      {R"({"extensions":[{"name":"\u039f\u0394\u039f\u03a3"},{"name":"\u03bf\u03b4\u03bf\u03c2"}]})",
       false},
      {R"({"extensions":[{"name":"\u039f\u0394\u039f\u03a3"},{"name":"\u03bf\u03b4\u03bf\u03c3"}]})",
       true},
      {R"({"extensions":[{"name":"STRASSE"},{"name":"stra\u00dfe"}]})", true},
      {R"({"extensions":[{"name":"\u200bNotes"},{"name":"Notes"}]})", true},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(parse_json(c.payload).value());
    EXPECT_EQ(error, c.valid ? "(success)" : "Provide one or two distinct Chrome extension names.")
        << c.payload;
  }
}

TEST(ToolbarRequest, ResultBudgetIsClamped) {
  const std::pair<std::optional<std::uint64_t>, int> cases[] = {
      {std::nullopt, 5000}, {0, 1000},
      {500, 1000},          {1000, 1000},
      {3000, 3000},         {15000, 15000},
      {60000, 15000},       {std::numeric_limits<std::uint64_t>::max(), 15000}};
  for (auto [timeout, budget] : cases) {
    Extension extension{.name = "a", .timeout_ms = timeout};
    EXPECT_EQ(result_budget(extension), std::chrono::milliseconds(budget));
  }
}

}  // namespace
}  // namespace quorvane
