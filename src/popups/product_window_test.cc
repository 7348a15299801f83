#include "popups/product_window.h"

#include <gtest/gtest.h>

#include <functional>

#include "popups/simulated_chrome.h"

namespace quorvane {
namespace {

struct Scene {
  PopupJob job(std::string_view tab = "Inbox") {
    return PopupJob{desktop, clock, tab, cancel, chrome.window};
  }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop};
  std::atomic<bool> cancel{false};
};

TEST(ProductWindow, TitleMatchesOnlyTheTabTitleFollowedBySpaceHyphenSpace) {
  struct Case {
    const char* window_title;
    const char* tab_title;
    bool matches;
  };
  const Case cases[] = {
      {"Inbox - Google Chrome", "Inbox", true},
      {"Inbox - ", "Inbox", true},
      {"Inbox", "Inbox", false},
      {"Inbox-x", "Inbox", false},
      {"Inbox -x", "Inbox", false},
      {"Inboxes - Google Chrome", "Inbox", false},
      {"inbox - Google Chrome", "Inbox", false},
      {" Inbox - Google Chrome", "Inbox", false},
      {" - Google Chrome", "", true},
      {"Inbox - Google Chrome", "", false},
      {"", "", false},
      {"A - B - Google Chrome", "A - B", true},
      {"Caf\xC3\xA9 - Google Chrome", "Caf\xC3\xA9", true},
      {"Cafe\xCC\x81 - Google Chrome", "Caf\xC3\xA9", false},
  };
  Scene scene;
  for (const Case& c : cases) {
    scene.desktop.window(scene.chrome.window).title = c.window_title;
    EXPECT_EQ(title_matches_tab(scene.desktop, scene.chrome.window, c.tab_title), c.matches)
        << c.window_title << " / " << c.tab_title;
  }
}

TEST(ProductWindow, StartCheckReturnsTheRootOwnerOfTheForegroundWindow) {
  Scene scene;
  const WindowId bubble =
      scene.desktop.add_window({.title = "Bubble", .owner = scene.chrome.window});
  scene.desktop.set_foreground(scene.desktop.add_window({.title = "Dialog", .owner = bubble}));
  auto window = verify_product_window(scene.desktop, "Inbox");
  ASSERT_TRUE(window.ok()) << window.error().message;
  EXPECT_EQ(*window, scene.chrome.window);
}

TEST(ProductWindow, StartCheckRefusesWindowsThatAreNotTheProductTab) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
  };
  const Case cases[] = {
      {"title of another tab",
       [](Scene& s) { s.desktop.window(s.chrome.window).title = "Mail - Google Chrome"; }},
      {"another browser instance with the same title",
       [](Scene& s) {
         s.desktop.add_process(3000, SimulatedChrome::kSystemProcess);
         s.desktop.set_foreground(
             s.desktop.add_window({.title = "Inbox - Google Chrome", .process = 3000}));
       }},
      {"no foreground window", [](Scene& s) { s.desktop.set_foreground(0); }},
      {"a window of this host itself",
       [](Scene& s) {
         s.desktop.set_foreground(s.desktop.add_window(
             {.title = "Inbox - Google Chrome", .process = SimulatedChrome::kHostProcess}));
       }},
  };
  for (const Case& c : cases) {
    Scene scene;
    c.setup(scene);
    auto window = verify_product_window(scene.desktop, "Inbox");
    ASSERT_FALSE(window.ok()) << c.name;
    EXPECT_EQ(window.error().message,
              "The product window is not in the foreground. No window or tab was activated.")
        << c.name;
  }
}

TEST(ProductWindow, StartCheckFailsWithTheProcessQueryError) {
  Scene scene;
  scene.desktop.failing_calls.insert("parent_process_id");
  auto window = verify_product_window(scene.desktop, "Inbox");
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error().message, "Unspecified error (0x80004005)");
}

// A chain of `depth - 1` intermediate processes between this host and the browser: the browser is
// the depth-th ancestor.
TEST(ProductWindow, OnlyTheEightNearestAncestorsCount) {
  for (ProcessId depth : {8u, 9u}) {
    Scene scene;
    ProcessId child = 5000;
    scene.desktop.set_current_process(child);
    for (ProcessId level = 1; level < depth; ++level) {
      scene.desktop.add_process(child, child + 1);
      ++child;
    }
    scene.desktop.add_process(child, SimulatedChrome::kBrowserProcess);
    auto ancestors = ancestor_process_ids(scene.desktop);
    ASSERT_TRUE(ancestors.ok());
    EXPECT_EQ(ancestors->size(), 8u);
    EXPECT_EQ(ancestors->front(), 5001u);
    EXPECT_EQ(verify_product_window(scene.desktop, "Inbox").ok(), depth == 8) << depth;
  }
}

TEST(ProductWindow, AncestorsStopAtAnUnknownProcessOrParentZero) {
  Scene scene;
  auto ancestors = ancestor_process_ids(scene.desktop);
  ASSERT_TRUE(ancestors.ok());
  EXPECT_EQ(*ancestors, (std::vector<ProcessId>{1000, 1}));
  scene.desktop.set_current_process(42);
  EXPECT_TRUE(ancestor_process_ids(scene.desktop)->empty());
}

TEST(ProductWindow, ActiveChecksCancellationFirstThenWindowAndTab) {
  Scene scene;
  const PopupJob job = scene.job();
  EXPECT_TRUE(ensure_active(job).ok());

  scene.desktop.window(scene.chrome.window).title = "Other tab - Google Chrome";
  EXPECT_EQ(ensure_foreground(job).error().message,
            "The foreground Chrome window or active tab changed.");
  EXPECT_EQ(ensure_active(job).error().message,
            "The foreground Chrome window or active tab changed.");

  scene.cancel = true;
  EXPECT_EQ(ensure_active(job).error().message, "The popup request was cancelled.");
  EXPECT_EQ(ensure_foreground(job).error().message,
            "The foreground Chrome window or active tab changed.");

  scene.cancel = false;
  scene.desktop.window(scene.chrome.window).title = "Inbox - Google Chrome";
  scene.desktop.set_foreground(scene.desktop.add_window(
      {.title = "Inbox - Google Chrome", .process = SimulatedChrome::kBrowserProcess}));
  EXPECT_EQ(ensure_active(job).error().message,
            "The foreground Chrome window or active tab changed.");
}

}  // namespace
}  // namespace quorvane
