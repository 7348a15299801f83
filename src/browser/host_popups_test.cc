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

// A host whose toolbar jobs run the driver on `toolbar`; one agent asks for an inspection, and the
// extension answers with `tab_title` and one extension named `name`. Returns the request frame.
struct ToolbarScene {
  explicit ToolbarScene(SimulatedToolbar& toolbar)
      : host([&] {
          HostOptions options;
          options.toolbar_runner = toolbar.runner();
          return options;
        }()) {
    host.start();
    host.negotiate({"inspect_toolbar_popups"});
  }

  Json inspect(const std::string& tab_title, const std::string& name) {
    agent.emplace(host.socket_path());
    agent->send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
    auto request = host.next_frame_after_ready();
    if (!request) return Json();
    host.send(Json{{"id", (*request)["id"]},
                   {"result", {{"tabTitle", tab_title}, {"extensions", {{{"name", name}}}}}}});
    return *request;
  }

  TestHost host;
  std::optional<TestAgent> agent;  // connected once the host serves
};

TEST(NativeHostWithPopupDriver, AnswersWithTheDriverResultAndSendsToolbarDone) {
  SimulatedToolbar toolbar;
  ToolbarScene scene(toolbar);
  Json request = scene.inspect("Product", " Notes ");
  ASSERT_TRUE(request.is_object());
  auto answer = scene.agent->read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(to_json_text(*answer),
            R"({"result":{"extensions":[{"name":" Notes ","text":["Hello","World"]}]}})");
  EXPECT_EQ(scene.host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", request["id"]}}));
}

TEST(NativeHostWithPopupDriver, ForegroundMismatchIsTheAgentsError) {
  SimulatedToolbar toolbar;
  ToolbarScene scene(toolbar);
  Json request = scene.inspect("Other tab", "Notes");
  ASSERT_TRUE(request.is_object());
  EXPECT_EQ(scene.agent->read_answer(),
            (Json{{"error",
                   "The product window is not in the foreground. No window or tab was activated."}}));
  EXPECT_EQ(scene.host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", request["id"]}}));
  EXPECT_TRUE(toolbar.desktop.inputs().empty());
}

}  // namespace
}  // namespace quorvane::testing
