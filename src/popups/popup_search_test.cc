#include "popups/popup_search.h"

#include <gtest/gtest.h>

#include <cctype>

#include "popups/simulated_chrome.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

class PopupSearch : public ::testing::Test {
 public:
  PopupSearch() { chrome.show(popup); }
  void TearDown() override {
    EXPECT_EQ(desktop.held_references(), 0);
    EXPECT_EQ(desktop.bad_releases, 0);
  }
  std::vector<ElementId> ids(const Result<ElementRefs>& elements) {
    std::vector<ElementId> result;
    for (const ElementRef& element : *elements) result.push_back(element.get());
    return result;
  }

  ElementId line(const std::string& text, ControlType type = ControlType::kText) {
    return chrome.add_line(popup, text, type);
  }
  std::string error_of(const Result<TextLines>& result) {
    return result.ok() ? "(success)" : result.error().message;
  }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop};
  std::atomic<bool> cancel{false};
  PopupJob job{desktop, clock, "Inbox", cancel, chrome.window};
  ElementId popup = chrome.add_extension("Notes", {}).popup;
};

TEST_F(PopupSearch, FindsDescendantsInTreeOrderAtMost2048) {
  const ElementId group = desktop.add_element(popup, {.class_name = "Group"});
  const ElementId inner = desktop.add_element(group, {.class_name = "Label"});
  const ElementId after = desktop.add_element(popup, {.class_name = "Label"});
  EXPECT_EQ(ids(find_descendants(job, popup, std::nullopt)),
            (std::vector<ElementId>{group, inner, after}));
  EXPECT_EQ(ids(find_descendants(job, popup, "Label")), (std::vector<ElementId>{inner, after}));
  for (int i = 0; i < 2100; ++i) line("x");
  EXPECT_EQ(find_descendants(job, popup, std::nullopt)->size(), 2048u);
  desktop.failing_calls.insert("find_descendants");
  EXPECT_EQ(find_descendants(job, popup, std::nullopt).error().message,
            "Unspecified error (0x80004005)");
}

TEST_F(PopupSearch, CollectsVisibleTextOfButtonsLinksAndTextOnce) {
  line("  Saved  ");
  line("Open settings", ControlType::kHyperlink);
  line("Run", ControlType::kButton);
  line("typed input", ControlType::kOther);
  desktop.element(line("secret")).password = true;
  desktop.element(line("hidden")).offscreen = true;
  line("Saved");
  line(" \t ");
  desktop.element(line("unreadable")).failing_calls.insert("name");
  line("Last");
  EXPECT_EQ(*collect_popup_text(job, popup), (TextLines{"Saved", "Open settings", "Run", "Last"}));
}

TEST_F(PopupSearch, CutsLongLinesAndStopsAfter75) {
  const std::string long_line = std::string(510, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  line(long_line);
  for (int i = 1; i < 80; ++i) line("line " + std::to_string(i));
  auto lines = collect_popup_text(job, popup);
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->size(), 75u);
  EXPECT_EQ(lines->front(), std::string(510, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(lines->back(), "line 74");
}

TEST_F(PopupSearch, DuplicatesAreComparedAfterCutting) {
  line(std::string(512, 'b') + "1");
  line(std::string(512, 'b') + "2");
  EXPECT_EQ(collect_popup_text(job, popup)->size(), 1u);
}

TEST_F(PopupSearch, AFailingPropertyFailsTheCollection) {
  for (const char* call : {"control_type", "is_offscreen", "is_password"}) {
    SimulatedClock c;
    SimulatedDesktop d(c);
    SimulatedChrome ch(d);
    const ElementId p = ch.add_extension("Notes", {"a"}).popup;
    ch.show(p);
    d.element(ch.add_line(p, "b")).failing_calls.insert(call);
    PopupJob j{d, c, "Inbox", cancel, ch.window};
    EXPECT_EQ(error_of(collect_popup_text(j, p)), "Unspecified error (0x80004005)") << call;
  }
}

TEST_F(PopupSearch, ActionButtonMustMatchExactlyAndOnce) {
  chrome.add_button(popup, "Run now");
  chrome.add_button(popup, "run");
  desktop.element(chrome.add_button(popup, "Run")).failing_calls.insert("control_type");
  line("Run");  // text, not a button
  const ElementId run = chrome.add_button(popup, "Run");
  auto found = find_action_button(job, popup, "Run");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->get(), run);
  EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

TEST_F(PopupSearch, TwoButtonsWithTheLabelAreNeverReturned) {
  chrome.add_button(popup, "Run");
  chrome.add_button(popup, "Run");
  auto found = find_action_button(job, popup, "Run");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().kind, ErrorKind::kTimeout);
  EXPECT_EQ(found.error().message,
            "Chrome did not expose the requested popup, control, or result text in time.");
  EXPECT_GE(clock.elapsed(), milliseconds(1000));
  EXPECT_LT(clock.elapsed(), milliseconds(1075));
}

TEST_F(PopupSearch, AnEmptyLabelMatchesOnlyANamelessButton) {
  chrome.add_button(popup, " ");
  EXPECT_FALSE(find_action_button(job, popup, "").ok());
  desktop.element(chrome.add_button(popup, "Close")).failing_calls.insert("name");
  EXPECT_TRUE(find_action_button(job, popup, "").ok());
}

TEST_F(PopupSearch, ActionButtonThatAppearsLaterIsFound) {
  desktop.at(milliseconds(500), [this] { chrome.add_button(popup, "Run"); });
  EXPECT_TRUE(find_action_button(job, popup, "Run").ok());
  EXPECT_EQ(clock.elapsed(), milliseconds(525));
}

TEST_F(PopupSearch, ActionButtonSearchStopsWhenCancelled) {
  desktop.at(milliseconds(200), [this] { cancel = true; });
  auto found = find_action_button(job, popup, "Run");
  EXPECT_EQ(found.error().message, "The popup request was cancelled.");
  EXPECT_EQ(clock.elapsed(), milliseconds(225));
}

struct WaitCase {
  const char* name;
  bool changed;
  std::optional<std::string> wait_for_text;
  // Scripted on the popup's one line, which starts as "Working".
  std::vector<std::pair<int, const char*>> changes;  // at ms, new text
  const char* expected;                              // the line, or the error message
  int ends_at_ms;
};

class WaitForResult : public PopupSearch, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForResult, Settles) {
  const WaitCase& c = GetParam();
  const ElementId text = line("Working");
  for (auto [time, value] : c.changes) {
    const std::string new_text = value;
    desktop.at(milliseconds(time), [this, text, new_text] { chrome.set_text(text, new_text); });
  }
  auto lines = wait_for_result(job, popup, c.wait_for_text, *collect_popup_text(job, popup),
                               c.changed, milliseconds(2000));
  if (lines.ok()) {
    EXPECT_EQ(*lines, TextLines{c.expected});
  } else {
    EXPECT_EQ(lines.error().message, c.expected);
  }
  EXPECT_EQ(clock.elapsed(), milliseconds(c.ends_at_ms));
}

constexpr const char* kTimeout =
    "Chrome did not expose the requested popup, control, or result text in time.";

INSTANTIATE_TEST_SUITE_P(
    PopupSearch, WaitForResult,
    ::testing::Values(
        // Fresh text (nothing pressed): stable text is taken 450 ms (six polls) after the start.
        WaitCase{"fresh", true, std::nullopt, {}, "Working", 450},
        // A change restarts the 450 ms.
        WaitCase{"fresh then changed", true, std::nullopt, {{100, "Done"}}, "Done", 600},
        // After a press the text must change once, then hold still.
        WaitCase{"pressed and changed", false, std::nullopt, {{700, "Done"}}, "Done", 1200},
        WaitCase{"pressed, never changed", false, std::nullopt, {}, kTimeout, 2025},
        WaitCase{
            "pressed, never changed although the text is there", false, "Work", {}, kTimeout, 2025},
        WaitCase{"wait text never shows", true, "Done: 2", {{300, "Done: 1"}}, kTimeout, 2025},
        WaitCase{"wait text found as a substring", true, "Don", {{300, "Done: 1"}}, "Done: 1", 750},
        WaitCase{"wait text is case-sensitive", true, "done", {{300, "Done"}}, kTimeout, 2025},
        WaitCase{"text that keeps changing",
                 true,
                 std::nullopt,
                 {{300, "a"}, {600, "b"}, {900, "c"}, {1200, "d"}, {1500, "e"}, {1800, "f"}},
                 kTimeout,
                 2025},
        WaitCase{
            "no text until late", true, std::nullopt, {{0, " "}, {1000, "Late"}}, "Late", 1500}),
    [](const ::testing::TestParamInfo<WaitCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

TEST_F(PopupSearch, WaitForResultStopsWhenTheTabChanges) {
  line("Working");
  desktop.at(milliseconds(200), [this] { desktop.window(chrome.window).title = "x - y"; });
  auto lines = wait_for_result(job, popup, std::nullopt, {}, false, milliseconds(2000));
  EXPECT_EQ(error_of(lines), "The foreground Chrome window or active tab changed.");
}

}  // namespace
}  // namespace quorvane
