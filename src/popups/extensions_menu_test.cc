#include "popups/extensions_menu.h"

#include <gtest/gtest.h>

#include "popups/simulated_chrome.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

struct MenuScene {
  ~MenuScene() {
    EXPECT_EQ(desktop.held_references(), 0);
    EXPECT_EQ(desktop.bad_releases, 0);
  }
  std::string open_error() {
    auto menu = open_extensions_menu(job, chrome.root);
    if (!menu.ok()) return menu.error().message;
    return menu->get() == chrome.menu ? "(the menu)" : "(another element)";
  }
  int presses() const {
    int count = 0;
    for (const SimulatedInput& input : desktop.inputs())
      count += input.target == chrome.toolbar_button;
    return count;
  }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop};
  std::atomic<bool> cancel{false};
  PopupJob job{desktop, clock, "Inbox", cancel, chrome.window};
};

TEST(ExtensionsMenu, EntryNamesMatchTheNameAloneOrBeforeACommaOrColon) {
  MenuScene t;
  t.chrome.show(t.chrome.menu);
  struct Case {
    const char* entry;
    bool matches;
  };
  const Case cases[] = {
      {"Notes", true},
      {"Notes: has access to this site", true},
      {"Notes, pinned", true},
      {"Notes ,", true},
      {"Notes\xE3\x80\x80\xEF\xBC\x9A x", true},  // ideographic space, full-width colon
      {"Notes\xEF\xBC\x8C x", true},              // full-width comma
      {"Notes\xC2\xA0:", true},
      {"Notes Pro", false},
      {"Notes - x", false},
      {"NotesX", false},
      {"Notes   ", false},
      {"Notes;", false},
      {"notes", false},
      {" Notes", false},
      {"Note", false},
      {"Notes\xE2\x80\x8B:", false},  // a zero-width space is not White_Space
  };
  for (const Case& c : cases) {
    const ElementId entry = t.chrome.add_menu_item(c.entry);
    EXPECT_EQ(entry_name_matches(t.desktop, entry, "Notes"), c.matches) << c.entry;
  }
}

TEST(ExtensionsMenu, EntriesMustBeButtonsWithAReadableName) {
  MenuScene t;
  t.chrome.show(t.chrome.menu);
  const ElementId link = t.chrome.add_menu_item("Notes", ControlType::kHyperlink);
  EXPECT_FALSE(entry_name_matches(t.desktop, link, "Notes"));
  const ElementId broken = t.chrome.add_menu_item("Notes");
  t.desktop.element(broken).failing_calls.insert("control_type");
  EXPECT_FALSE(entry_name_matches(t.desktop, broken, "Notes"));
  const ElementId unnamed = t.chrome.add_menu_item("Notes");
  t.desktop.element(unnamed).failing_calls.insert("name");
  EXPECT_FALSE(entry_name_matches(t.desktop, unnamed, "Notes"));
  EXPECT_TRUE(entry_name_matches(t.desktop, unnamed, ""));
}

TEST(ExtensionsMenu, FindsTheMenuByEitherClass) {
  MenuScene t;
  EXPECT_FALSE(find_extensions_menu(t.job, t.chrome.root)->has_value());
  const ElementId older =
      t.desktop.add_element(t.chrome.root, {.class_name = "ExtensionsMenuView"});
  EXPECT_EQ(find_extensions_menu(t.job, t.chrome.root)->value().get(), older);
  t.chrome.show(t.chrome.menu);
  EXPECT_EQ(find_extensions_menu(t.job, t.chrome.root)->value().get(), t.chrome.menu);
}

TEST(ExtensionsMenu, OpensWithOnePress) {
  MenuScene t;
  EXPECT_EQ(t.open_error(), "(the menu)");
  EXPECT_EQ(t.presses(), 1);
  EXPECT_EQ(t.clock.elapsed(), milliseconds(80 + 225));  // the pause, then polls at 0, 75, 150, 225
}

TEST(ExtensionsMenu, PressesASecondTimeAfterATimeout) {
  MenuScene t;
  t.chrome.presses_per_menu = 2;
  EXPECT_EQ(t.open_error(), "(the menu)");
  EXPECT_EQ(t.presses(), 2);
}

// The first wait ends at 830 ms (the pause, then 750 ms); the menu shows up right after its last
// search and is found by the re-check without a second press.
TEST(ExtensionsMenu, AMenuThatOpensAfterTheWaitIsTakenWithoutASecondPress) {
  MenuScene t;
  t.chrome.menu_delay = std::nullopt;
  int checks_at_830 = 0;
  t.desktop.on_call = [&](std::string_view call) {
    if (call == "foreground_window" && t.clock.elapsed() == milliseconds(830) &&
        ++checks_at_830 == 2) {
      t.chrome.show(t.chrome.menu);
    }
  };
  EXPECT_EQ(t.open_error(), "(the menu)");
  EXPECT_EQ(t.presses(), 1);
}

TEST(ExtensionsMenu, GivesUpAfterTwoAttempts) {
  MenuScene t;
  t.chrome.menu_delay = std::nullopt;
  EXPECT_EQ(t.open_error(), "Chrome did not open the Extensions menu after two attempts.");
  EXPECT_EQ(t.presses(), 2);
}

TEST(ExtensionsMenu, OtherFailuresEndAtOnce) {
  struct Case {
    const char* name;
    std::function<void(MenuScene&)> setup;
    const char* message;
    int presses;
  };
  const Case cases[] = {
      {"no button", [](MenuScene& t) { t.chrome.hide(t.chrome.toolbar_button); },
       "Chrome's Extensions toolbar button was not found.", 0},
      {"button gone before the second attempt",
       [](MenuScene& t) {
         t.chrome.menu_delay = std::nullopt;
         t.desktop.at(milliseconds(500), [&t] { t.chrome.hide(t.chrome.toolbar_button); });
       },
       "Chrome's Extensions toolbar button was not found.", 1},
      {"button disabled",
       [](MenuScene& t) { t.desktop.element(t.chrome.toolbar_button).enabled = false; },
       "The Chrome control is disabled.", 0},
      {"second press refused",
       [](MenuScene& t) {
         t.chrome.menu_delay = std::nullopt;
         t.desktop.at(milliseconds(500), [&t] { t.desktop.click_inserts = 0; });
       },
       "Windows could not activate the Chrome control.", 1},
      {"cancelled while waiting",
       [](MenuScene& t) { t.desktop.at(milliseconds(200), [&t] { t.cancel = true; }); },
       "The popup request was cancelled.", 1},
      {"tab changed during the second wait",
       [](MenuScene& t) {
         t.chrome.menu_delay = std::nullopt;
         t.desktop.at(milliseconds(900), [&t] { t.desktop.window(t.chrome.window).title = "x"; });
       },
       "The foreground Chrome window or active tab changed.", 2},
      {"search fails while waiting",
       [](MenuScene& t) {
         t.desktop.at(milliseconds(100),
                      [&t] { t.desktop.failing_calls.insert("find_descendants"); });
       },
       "Unspecified error (0x80004005)", 1},
  };
  for (const Case& c : cases) {
    MenuScene t;
    c.setup(t);
    EXPECT_EQ(t.open_error(), c.message) << c.name;
    EXPECT_EQ(t.presses(), c.presses) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
