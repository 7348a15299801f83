#include "mcp/held_spaces.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "mcp/fake_browser.h"

namespace quorvane {
namespace {

class HeldSpacesTest : public ::testing::Test {
 protected:
  // Runs `work` to its end (bounded) and returns its value.
  template <typename T>
  T run(asio::awaitable<T> work) {
    io_.restart();
    auto future = asio::co_spawn(io_, std::move(work), asio::use_future);
    io_.run_for(std::chrono::seconds(5));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
  }

  // Whether one request through the decorator succeeded.
  asio::awaitable<bool> answered(std::string client_kind, std::string command) {
    Result<Json> result = co_await held_.request(client_kind, command, Json::object());
    co_return result.ok();
  }

  std::vector<std::string> sent() const {
    std::vector<std::string> lines;
    for (const auto& s : browser_.sent)
      lines.push_back(s.client_kind + " " + s.command + " " + to_json_text(s.args));
    return lines;
  }

  asio::io_context io_;
  FakeBrowser browser_;
  HeldSpaces held_{browser_};
};

TEST_F(HeldSpacesTest, ReleasesOnlyTheSpacesThisAgentControls) {
  browser_.answers.emplace("list_spaces", Json::parse(R"({"spaces":[
      {"spaceId":"a","control":"you"},
      {"spaceId":"b","control":"another agent","controlFreeInMs":5000},
      {"spaceId":"c","control":"none"},
      {"spaceId":"d","control":"you"},
      {"control":"you"}]})"));
  EXPECT_TRUE(run(answered("claude", "connection_info")));
  EXPECT_EQ(run(held_.release_all()), 2);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "claude connection_info {}", "claude list_spaces {}",
                        R"(claude release_space {"spaceId":"a"})",
                        R"(claude release_space {"spaceId":"d"})"}));
}

TEST_F(HeldSpacesTest, DoesNothingWhenTheBrowserNeverAnswered) {
  browser_.answers.emplace("connection_info",
                           make_error(ErrorKind::kNotFound, "Open the Chrome side panel."));
  EXPECT_FALSE(run(answered("codex", "connection_info")));
  EXPECT_EQ(run(held_.release_all()), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"codex connection_info {}"});
}

TEST_F(HeldSpacesTest, AnUnusableListReleasesNothing) {
  for (const char* listed : {R"({"spaces":{}})", R"([])", R"({"other":1})"}) {
    browser_.answers.insert_or_assign("list_spaces", Json::parse(listed));
    browser_.sent.clear();
    EXPECT_TRUE(run(answered("gemini", "list_tabs")));
    EXPECT_EQ(run(held_.release_all()), 0) << listed;
    EXPECT_EQ(sent().back(), "gemini list_spaces {}") << listed;
  }
}

TEST_F(HeldSpacesTest, AHostThatDoesNotAnswerIsAbandonedAfterTheGrace) {
  browser_.held.insert("list_spaces");
  EXPECT_TRUE(run(answered("other", "connection_info")));
  EXPECT_EQ(run(held_.release_all(std::chrono::milliseconds(30))), 0);
  EXPECT_EQ(browser_.abandoned, 1);
}

}  // namespace
}  // namespace quorvane
