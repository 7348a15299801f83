// The native host running the real popup driver against a simulated Chrome window: what the agent
// receives and what the extension sees, in order.
#include <gtest/gtest.h>

#include "browser/host_test_harness.h"
#include "popups/popup_driver.h"
#include "popups/simulated_chrome.h"

namespace quorvane::testing {
namespace {

struct SimulatedToolbar {
  SimulatedToolbar() { chrome.add_extension("Notes", {"Hello", "World"}); }

  ToolbarJobRunner runner() {
    return [this](const Json& payload, const std::string& title,
                  const std::atomic<bool>& cancel) -> Result<Json> {
      return run_toolbar_job(desktop, clock, payload, title, cancel);
    };
  }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop, "Product - Google Chrome"};
};

TEST(NativeHostWithPopupDriver, AnswersWithTheDriverResultAfterToolbarDone) {
  SimulatedToolbar toolbar;
  HostOptions options;
  options.toolbar_runner = toolbar.runner();
  TestHost host(options);
  host.start();
  host.negotiate({"inspect_toolbar_popups"});

  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(Json{{"id", (*request)["id"]},
                 {"result", {{"tabTitle", "Product"}, {"extensions", {{{"name", " Notes "}}}}}}});

  auto answer = agent.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  EXPECT_EQ(to_json_text(*answer),
            R"({"result":{"extensions":[{"name":" Notes ","text":["Hello","World"]}]}})");
}

TEST(NativeHostWithPopupDriver, ForegroundMismatchIsTheAgentsError) {
  SimulatedToolbar toolbar;
  HostOptions options;
  options.toolbar_runner = toolbar.runner();
  TestHost host(options);
  host.start();
  host.negotiate({"inspect_toolbar_popups"});

  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(Json{{"id", (*request)["id"]},
                 {"result", {{"tabTitle", "Other tab"}, {"extensions", {{{"name", "Notes"}}}}}}});
  EXPECT_EQ(agent.read_answer(),
            (Json{{"error",
                   "The product window is not in the foreground. No window or tab was activated."}}));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  EXPECT_TRUE(toolbar.desktop.inputs().empty());
}

}  // namespace
}  // namespace quorvane::testing
