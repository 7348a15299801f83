#include "mcp/tool_server.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "mcp/fake_browser.h"

namespace quorvane {
namespace {

const char* kSpace = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

Json json(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

Json space_args(const std::string& more = "") {
  return json(std::string(R"({"spaceId":")") + kSpace + R"(","tabId":4)" + more + "}");
}

class ToolServerTest : public ::testing::Test {
 protected:
  ToolServerTest() {
    auto loaded = ToolCatalog::load();
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
    if (loaded.ok()) catalog_ = *loaded;
    browser_.answers.emplace("connection_info",
                             FakeBrowser::compatible_reply(catalog_->tool_names()));
  }

  // Runs one call to the end (bounded) and returns its result as compact JSON.
  std::string call(const std::string& name, const Json& arguments,
                   bool cancel_after_start = false) {
    io_.restart();
    ToolServer server(catalog_, browser_);
    CallCancellation cancellation;
    const std::string kind = "gemini";  // the coroutine holds references to its arguments
    auto future =
        asio::co_spawn(io_, server.call(name, arguments, kind, cancellation), asio::use_future);
    io_.run_for(std::chrono::milliseconds(50));
    if (cancel_after_start) cancellation.cancel();
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
    // use_future completes the future from Asio's system executor, so it may lag a moment.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return "<unfinished>";
    return to_json_text(future.get().to_json());
  }

  static std::string text_result(const std::string& text, bool is_error) {
    return to_json_text(ToolResult{Json{{"type", "text"}, {"text", text}}, is_error}.to_json());
  }

  std::vector<std::string> sent_commands() const {
    std::vector<std::string> commands;
    for (const auto& s : browser_.sent) commands.push_back(s.command);
    return commands;
  }

  asio::io_context io_;
  std::shared_ptr<const ToolCatalog> catalog_;
  FakeBrowser browser_;
};

using Commands = std::vector<std::string>;

TEST_F(ToolServerTest, ArgumentCheckFailuresSendNothing) {
  const std::pair<std::string, Json> cases[] = {
      {"no_such_tool", Json::object()},
      {"Click", space_args(R"(,"ref":"e1")")},
      {"click", json(R"({"spaceId":5,"tabId":4,"ref":"e1"})")},
      {"connection_info", json(R"({"x":1})")},
      {"click", space_args(R"(,"ref":"e1","locator":{"css":"a"})")},
      {"click", space_args(R"(,"locator":{})")},
  };
  const char* expected[] = {
      "Unknown browser tool.",
      "Unknown browser tool.",
      "Arguments do not match the tool's input schema.",
      "Arguments do not match the tool's input schema.",
      "Provide exactly one snapshot reference or locator.",
      "Provide a role, name or CSS selector.",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(call(cases[i].first, cases[i].second), text_result(expected[i], true)) << i;
  }
  EXPECT_TRUE(browser_.sent.empty());
}

TEST_F(ToolServerTest, CompatibilityCheckPrecedesEveryCall) {
  EXPECT_EQ(
      call("click", space_args(R"(,"ref":"e1")")),
      text_result(
          R"({"args":{"ref":"e1","spaceId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","tabId":4},"client":"gemini","command":"click"})",
          false));
  EXPECT_EQ(sent_commands(), (Commands{"connection_info", "click"}));
  EXPECT_EQ(browser_.sent[0].args, Json::object());
  EXPECT_EQ(browser_.sent[0].client_kind, "gemini");
  EXPECT_EQ(browser_.sent[1].client_kind, "gemini");
}

TEST_F(ToolServerTest, CompatibilityFailures) {
  const struct {
    Result<Json> check;
    const char* tool;
    const char* message;
  } cases[] = {
      {make_error(ErrorKind::kNotFound, "Open the Chrome side panel and choose Connect agent."),
       "list_spaces",
       "Connection check failed: Open the Chrome side panel and choose Connect agent."},
      {make_error(ErrorKind::kOther, "Unknown browser command."), "list_spaces",
       "The running Chrome extension predates automatic version checks. Reload Chrome Quorvane to "
       "activate the installed update."},
      {json(
           R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.5","tools":["list_spaces","connection_info"]})"),
       "connection_info", "The running extension and connector do not support this tool together."},
      {json(R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":["list_spaces"]})"),
       "connection_info", "The running extension and connector do not support this tool together."},
      {json(R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":["list_spaces"]})"),
       "screenshot", "The running extension and connector do not support this tool together."},
  };
  for (const auto& c : cases) {
    browser_.answers.insert_or_assign("connection_info", c.check);
    browser_.sent.clear();
    Json args = std::string(c.tool) == "screenshot" ? space_args() : Json::object();
    EXPECT_EQ(call(c.tool, args), text_result(c.message, true)) << c.message;
    EXPECT_EQ(sent_commands(), (Commands{"connection_info"}));
  }
}

TEST_F(ToolServerTest, ConnectionInfoAnswersWithTheCheckReply) {
  Json reply = json(
      R"({"connectorVersion":"1.0.4","extensionVersion":"1.0.4","tools":["connection_info"],"z":[1]})");
  browser_.answers.insert_or_assign("connection_info", reply);
  EXPECT_EQ(call("connection_info", Json::object()), text_result(to_json_text(reply), false));
  EXPECT_EQ(sent_commands(), (Commands{"connection_info"}));
}

TEST_F(ToolServerTest, ScreenshotAndStepReplies) {
  browser_.answers.emplace("screenshot", json(R"({"jpeg":"/9j/","tabId":4})"));
  EXPECT_EQ(
      call("screenshot", space_args()),
      R"({"content":[{"data":"/9j/","mimeType":"image/jpeg","type":"image"}],"isError":false})");
  browser_.answers.emplace("run_steps", json(R"({"completed":0,"error":"Step 1 failed."})"));
  EXPECT_EQ(call("run_steps", space_args(R"(,"steps":[{"action":"focus","ref":"e1"}])")),
            text_result(R"({"completed":0,"error":"Step 1 failed."})", true));
  EXPECT_EQ(
      call(
          "run_steps",
          space_args(
              R"(,"steps":[{"action":"focus","ref":"e1"},{"action":"wait_for","text":"a","url":"https://b.example/"}])")),
      text_result("Provide one wait condition.", true));
}

TEST_F(ToolServerTest, InspectionFallsBackToTheToolbarForTargetsWithoutReceiver) {
  browser_.answers.emplace(
      "inspect_extension_popups",
      json(
          R"({"tabId":9,"targetUrl":"https://p.example/","extensions":[{"status":"ok","text":"a"},{"status":"no_receiver","extensionId":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}]})"));
  browser_.answers.emplace("inspect_toolbar_popups",
                           json(R"({"extensions":[{"status":"ok","text":"from popup"}]})"));
  Json args = space_args(R"(,"extensions":[{"name":"A"},{"name":"B","actionButton":"Go"}])");
  EXPECT_EQ(
      call("inspect_extension_popups", args),
      text_result(
          R"({"extensions":[{"status":"ok","text":"a"},{"status":"ok","text":"from popup"}]})",
          false));
  EXPECT_EQ(sent_commands(),
            (Commands{"connection_info", "inspect_extension_popups", "inspect_toolbar_popups"}));
  EXPECT_EQ(browser_.sent[1].args, args);
  EXPECT_EQ(
      to_json_text(browser_.sent[2].args),
      R"({"expectedUrl":"https://p.example/","extensions":[{"actionButton":"Go","extensionId":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","name":"B"}],"spaceId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","tabId":9})");
}

TEST_F(ToolServerTest, InspectionWithoutFallbackAndWithFailures) {
  Json args = space_args(R"(,"extensions":[{"name":"A"}])");
  browser_.answers.emplace("inspect_extension_popups",
                           json(R"({"tabId":9,"extensions":[{"status":"ok"}]})"));
  EXPECT_EQ(call("inspect_extension_popups", args),
            text_result(R"({"extensions":[{"status":"ok"}]})", false));
  EXPECT_EQ(sent_commands(), (Commands{"connection_info", "inspect_extension_popups"}));

  browser_.answers.insert_or_assign("inspect_extension_popups",
                                    json(R"({"extensions":[{"status":"no_receiver"}]})"));
  browser_.answers.emplace("inspect_toolbar_popups",
                           make_error(ErrorKind::kOther, "Another toolbar inspection is running."));
  EXPECT_EQ(
      call("inspect_extension_popups", args),
      text_result(
          R"({"extensions":[{"status":"no_receiver","toolbarError":"Another toolbar inspection is running."}]})",
          false));

  browser_.answers.insert_or_assign(
      "inspect_extension_popups", make_error(ErrorKind::kOther, "Chrome did not respond in time."));
  EXPECT_EQ(call("inspect_extension_popups", args),
            text_result("Chrome did not respond in time.", true));

  browser_.answers.insert_or_assign("inspect_extension_popups", json(R"("just text")"));
  EXPECT_EQ(call("inspect_extension_popups", args), text_result(R"("just text")", false));
}

TEST_F(ToolServerTest, CancellationAbandonsTheBrowserRequest) {
  browser_.held.insert("list_tabs");
  EXPECT_EQ(call("list_tabs", json(std::string(R"({"spaceId":")") + kSpace + "\"}"), true),
            text_result("The browser request was cancelled.", true));
  EXPECT_EQ(sent_commands(), (Commands{"connection_info", "list_tabs"}));
  EXPECT_EQ(browser_.abandoned, 1);
}

// A call cancelled while its compatibility check waits ends there: the tool's own request (or the
// toolbar fallback's) never goes out.
TEST_F(ToolServerTest, CancellationDuringTheCompatibilityCheckSendsNothingMore) {
  browser_.held.insert("connection_info");
  EXPECT_EQ(call("list_tabs", json(std::string(R"({"spaceId":")") + kSpace + "\"}"), true),
            text_result("The browser request was cancelled.", true));
  EXPECT_EQ(sent_commands(), (Commands{"connection_info"}));
  EXPECT_EQ(browser_.abandoned, 1);
}

}  // namespace
}  // namespace quorvane
