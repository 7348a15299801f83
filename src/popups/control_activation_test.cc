#include "popups/control_activation.h"

#include <gtest/gtest.h>

#include <functional>

#include "popups/simulated_chrome.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

class ControlActivation : public ::testing::Test {
 public:
  ControlActivation() {
    control = desktop.add_element(chrome.root, {.class_name = "Button",
                                                .type = ControlType::kButton,
                                                .name = "Go",
                                                .rect = ScreenRect{100, 200, 141, 231}});
  }

  Status activate() { return activate_control(job, control); }
  std::string activate_error() {
    auto status = activate();
    return status.ok() ? "(success)" : status.error().message;
  }
  SimulatedElement& element() { return desktop.element(control); }
  bool nothing_sent() const { return desktop.inputs().empty() && desktop.pointer_moves().empty(); }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop};
  std::atomic<bool> cancel{false};
  PopupJob job{desktop, clock, "Inbox", cancel, chrome.window};
  ElementId control = 0;
  const ScreenPoint user_pointer{500, 500};
};

TEST_F(ControlActivation, ClicksTheCentreOfTheRectangleAndPutsThePointerBack) {
  ASSERT_TRUE(activate().ok());
  ASSERT_EQ(desktop.inputs().size(), 1u);
  EXPECT_EQ(desktop.inputs()[0].kind, SimulatedInput::Kind::kClick);
  EXPECT_EQ(desktop.inputs()[0].pointer, (ScreenPoint{120, 215}));
  EXPECT_EQ(desktop.inputs()[0].target, control);
  EXPECT_EQ(desktop.pointer_moves(), (std::vector<ScreenPoint>{{120, 215}, user_pointer}));
  EXPECT_EQ(desktop.pointer, user_pointer);
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{milliseconds(80)}));
}

TEST_F(ControlActivation, PrefersTheClickablePoint) {
  element().clickable_point = ScreenPoint{103, 204};
  ASSERT_TRUE(activate().ok());
  EXPECT_EQ(desktop.inputs().at(0).pointer, (ScreenPoint{103, 204}));
}

TEST_F(ControlActivation, FallsBackToTheRectangleWhenTheClickablePointCallFails) {
  element().failing_calls.insert("clickable_point");
  element().rect = ScreenRect{-41, -31, 0, 0};
  ASSERT_TRUE(activate().ok());
  EXPECT_EQ(desktop.inputs().at(0).pointer, (ScreenPoint{-21, -16}));
}

TEST_F(ControlActivation, RefusesBeforeAnyInput) {
  struct Case {
    const char* name;
    std::function<void(ControlActivation&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"disabled", [](ControlActivation& t) { t.element().enabled = false; },
       "The Chrome control is disabled."},
      {"zero width",
       [](ControlActivation& t) {
         t.element().rect = ScreenRect{10, 10, 10, 30};
       },
       "The Chrome control is not visible."},
      {"zero height",
       [](ControlActivation& t) {
         t.element().rect = ScreenRect{10, 10, 30, 10};
       },
       "The Chrome control is not visible."},
      {"inverted",
       [](ControlActivation& t) {
         t.element().rect = ScreenRect{30, 30, 10, 10};
       },
       "The Chrome control is not visible."},
      {"left button held", [](ControlActivation& t) { t.desktop.left_button_held = true; },
       "The mouse is currently in use."},
      {"enabled flag unreadable",
       [](ControlActivation& t) { t.element().failing_calls.insert("is_enabled"); },
       "Unspecified error (0x80004005)"},
      {"off-screen flag unreadable",
       [](ControlActivation& t) { t.element().failing_calls.insert("is_offscreen"); },
       "Unspecified error (0x80004005)"},
      {"scrolling fails",
       [](ControlActivation& t) {
         t.element().offscreen = true;
         t.element().scroll = SimulatedElement::Scroll::kFails;
       },
       "Unspecified error (0x80004005)"},
      {"rectangle unreadable",
       [](ControlActivation& t) { t.element().failing_calls.insert("bounding_rectangle"); },
       "Unspecified error (0x80004005)"},
      {"pointer unreadable",
       [](ControlActivation& t) { t.desktop.failing_calls.insert("cursor_position"); },
       "Unspecified error (0x80004005)"},
      {"pointer cannot move",
       [](ControlActivation& t) { t.desktop.failing_calls.insert("set_cursor_position"); },
       "Unspecified error (0x80004005)"},
      {"cancelled", [](ControlActivation& t) { t.cancel = true; },
       "The popup request was cancelled."},
      {"foreground changed after the properties were read",
       [](ControlActivation& t) {
         t.desktop.on_call = [&t](std::string_view call) {
           if (call == "bounding_rectangle") t.desktop.window(t.chrome.window).title = "Other - x";
         };
       },
       "The foreground Chrome window or active tab changed."},
      {"cancelled after the properties were read",
       [](ControlActivation& t) {
         t.desktop.on_call = [&t](std::string_view call) {
           if (call == "bounding_rectangle") t.cancel = true;
         };
       },
       "The popup request was cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlActivation& self = *this;
    element().enabled = true;
    element().offscreen = false;
    element().scroll = SimulatedElement::Scroll::kNone;
    element().failing_calls.clear();
    element().rect = ScreenRect{100, 200, 141, 231};
    desktop.failing_calls.clear();
    desktop.on_call = nullptr;
    desktop.left_button_held = false;
    desktop.window(chrome.window).title = "Inbox - Google Chrome";
    cancel = false;
    c.setup(self);
    EXPECT_EQ(activate_error(), c.message);
    if (std::string_view(c.name) != "pointer cannot move") {
      EXPECT_TRUE(nothing_sent());
    }
    EXPECT_TRUE(desktop.inputs().empty());
    EXPECT_EQ(desktop.pointer, user_pointer);
  }
}

TEST_F(ControlActivation, RefusesACoveredControl) {
  desktop.add_window({.title = "Notepad", .process = 77, .rect = {110, 210, 130, 220}});
  EXPECT_EQ(activate_error(), "The Chrome control is covered by another window.");
  EXPECT_TRUE(nothing_sent());
}

TEST_F(ControlActivation, AWindowOwnedByChromeDoesNotCover) {
  const WindowId bubble = desktop.add_window({.owner = chrome.window, .rect = {0, 0, 1000, 1000}});
  desktop.add_window({.owner = bubble, .rect = {110, 210, 130, 220}});
  EXPECT_TRUE(activate().ok());
}

TEST_F(ControlActivation, OffscreenControlsScrollWhenTheyCan) {
  element().offscreen = true;
  ASSERT_TRUE(activate().ok());  // no way to scroll: still pressed
  element().offscreen = true;
  element().scroll = SimulatedElement::Scroll::kScrolls;
  ASSERT_TRUE(activate().ok());
  EXPECT_EQ(element().scrolled, 1);
  EXPECT_EQ(desktop.inputs().size(), 2u);
}

TEST_F(ControlActivation, LeavesThePointerWhereTheUserMovedItDuringThePause) {
  desktop.element(control).on_click = [this] {
    desktop.after(milliseconds(30), [this] { desktop.pointer = ScreenPoint{7, 8}; });
  };
  ASSERT_TRUE(activate().ok());
  EXPECT_EQ(desktop.pointer, (ScreenPoint{7, 8}));
  EXPECT_EQ(desktop.pointer_moves(), (std::vector<ScreenPoint>{{120, 215}}));
}

TEST_F(ControlActivation, ARefusedClickSkipsThePauseButRestoresThePointer) {
  for (unsigned inserted : {0u, 1u}) {
    desktop.click_inserts = inserted;
    EXPECT_EQ(activate_error(), "Windows could not activate the Chrome control.");
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(desktop.inputs().empty());
    EXPECT_EQ(desktop.pointer, user_pointer);
  }
}

// The pointer is read back after the move: when it is not on the control (confined elsewhere by
// another program, or unreadable), nothing is clicked and the pointer goes back.
TEST_F(ControlActivation, ClicksNothingWhenThePointerDidNotReachTheControl) {
  struct Case {
    const char* name;
    std::function<void(ControlActivation&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"confined away from the control",
       [](ControlActivation& t) {
         t.desktop.pointer_confined_to = ScreenRect{400, 400, 600, 600};
       },
       "Windows could not activate the Chrome control."},
      {"unreadable after the move",
       [](ControlActivation& t) {
         t.desktop.on_call = [&t](std::string_view call) {
           if (call == "set_cursor_position") t.desktop.failing_calls.insert("cursor_position");
         };
       },
       "Unspecified error (0x80004005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlActivation& self = *this;
    c.setup(self);
    EXPECT_EQ(activate_error(), c.message);
    EXPECT_TRUE(desktop.inputs().empty());
    EXPECT_EQ(desktop.pointer, user_pointer);
    EXPECT_EQ(desktop.pointer_moves().back(), user_pointer);
    desktop.pointer_confined_to.reset();
    desktop.on_call = nullptr;
    desktop.failing_calls.clear();
  }
}

TEST_F(ControlActivation, EscapeIsSentOnlyWhileChromeIsInFront) {
  ASSERT_TRUE(press_escape(job).ok());
  ASSERT_EQ(desktop.inputs().size(), 1u);
  EXPECT_EQ(desktop.inputs()[0].kind, SimulatedInput::Kind::kEscape);

  cancel = true;  // cancellation does not stop the Escape
  ASSERT_TRUE(press_escape(job).ok());
  EXPECT_EQ(desktop.inputs().size(), 2u);

  desktop.set_foreground(desktop.add_window({.title = "Inbox - Google Chrome", .process = 77}));
  EXPECT_EQ(press_escape(job).error().message,
            "The foreground Chrome window or active tab changed.");
  EXPECT_EQ(desktop.inputs().size(), 2u);
}

}  // namespace
}  // namespace quorvane
