#include "popups/popup_driver.h"

#include <gtest/gtest.h>

#include <functional>

#include "popups/simulated_chrome.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

constexpr const char* kTimeout =
    "Chrome did not expose the requested popup, control, or result text in time.";

struct Scene {
  Scene() {
    notes = chrome.add_extension("Notes", {"Hello", "World"});
    tasks = chrome.add_extension("Tasks", {"3 open"});
  }
  ~Scene() {
    EXPECT_EQ(desktop.held_references(), 0);
    EXPECT_EQ(desktop.bad_releases, 0);
    EXPECT_EQ(desktop.held_at_end_job, 0);
  }

  // The compact result JSON, or "error: " and the job's error message.
  std::string run(const Json& payload, const std::string& tab = "Inbox") {
    auto result = run_toolbar_job(desktop, clock, payload, tab, cancel);
    return result.ok() ? to_json_text(*result) : "error: " + result.error().message;
  }
  int clicks_on(ElementId element) const {
    int count = 0;
    for (const SimulatedInput& input : desktop.inputs()) {
      count += input.kind == SimulatedInput::Kind::kClick && input.target == element;
    }
    return count;
  }
  // The inputs as a short script: B (Extensions button), N and T (entries), E (Escape), ? (other).
  std::string input_script() const {
    std::string script;
    for (const SimulatedInput& input : desktop.inputs()) {
      if (input.kind == SimulatedInput::Kind::kEscape) {
        script += 'E';
      } else if (input.target == chrome.toolbar_button) {
        script += 'B';
      } else if (input.target == notes.entry) {
        script += 'N';
      } else if (input.target == tasks.entry) {
        script += 'T';
      } else {
        script += '?';
      }
    }
    return script;
  }

  SimulatedClock clock;
  SimulatedDesktop desktop{clock};
  SimulatedChrome chrome{desktop};
  std::atomic<bool> cancel{false};
  SimulatedChrome::Extension notes;
  SimulatedChrome::Extension tasks;
};

Json request(std::vector<Json> extensions) { return Json{{"extensions", std::move(extensions)}}; }
const Json kNotes = {{"name", "Notes"}};
const Json kTasks = {{"name", "Tasks"}};

TEST(PopupDriver, ReadsEachPopupAndClosesIt) {
  Scene s;
  EXPECT_EQ(s.run(request({kNotes, kTasks})),
            R"({"extensions":[{"name":"Notes","text":["Hello","World"]},)"
            R"({"name":"Tasks","text":["3 open"]}]})");
  EXPECT_EQ(s.input_script(), "BNEBTE");
  EXPECT_FALSE(s.chrome.shown(s.notes.popup) || s.chrome.shown(s.tasks.popup) ||
               s.chrome.shown(s.chrome.menu));
  EXPECT_EQ(s.desktop.jobs_begun, 1);
  EXPECT_EQ(s.desktop.jobs_ended, 1);
  EXPECT_EQ(s.desktop.pointer, (ScreenPoint{500, 500}));
}

TEST(PopupDriver, NothingIsPressedWhenAMenuOrPopupIsAlreadyOpen) {
  for (int which = 0; which < 3; ++which) {
    Scene s;
    const ElementId open[] = {
        s.chrome.menu, s.notes.popup,
        s.desktop.add_element(s.chrome.root, {.class_name = "ExtensionsMenuView"})};
    s.chrome.show(open[which]);
    EXPECT_EQ(s.run(request({kNotes})),
              "error: A Chrome popup or Extensions menu is already open.");
    EXPECT_EQ(s.input_script(), "");
    EXPECT_TRUE(s.desktop.pointer_moves().empty());
    EXPECT_EQ(s.desktop.jobs_ended, 1);
  }
}

TEST(PopupDriver, AMenuThatNeedsTwoPressesIsOpened) {
  Scene s;
  s.chrome.presses_per_menu = 2;
  EXPECT_EQ(s.run(request({kTasks})), R"({"extensions":[{"name":"Tasks","text":["3 open"]}]})");
  EXPECT_EQ(s.input_script(), "BBTE");
}

TEST(PopupDriver, AMenuThatNeverOpensFailsEachExtension) {
  Scene s;
  s.chrome.menu_delay = std::nullopt;
  const std::string error = "Chrome did not open the Extensions menu after two attempts.";
  EXPECT_EQ(s.run(request({kNotes, kTasks})), R"({"extensions":[{"error":")" + error +
                                                  R"(","name":"Notes"},)" + R"({"error":")" +
                                                  error + R"(","name":"Tasks"}]})");
  EXPECT_EQ(s.input_script(), "BBBB");
}

TEST(PopupDriver, TwoMatchingEntriesFailThatExtensionOnly) {
  Scene s;
  s.chrome.add_menu_item("Notes: pinned");
  EXPECT_EQ(
      s.run(request({kNotes, kTasks})),
      R"({"extensions":[{"error":"Finding the extension in Chrome: More than one Chrome )"
      R"(extension matches this name.","name":"Notes"},{"name":"Tasks","text":["3 open"]}]})");
  EXPECT_EQ(s.input_script(), "BEBTE");
}

TEST(PopupDriver, NamesAreMatchedTrimmedAndReportedAsReceived) {
  Scene s;
  const Json padded = {{"name", " \tNotes\xE3\x80\x80"}};
  EXPECT_EQ(
      s.run(request({padded})),
      "{\"extensions\":[{\"name\":\" \\tNotes\xE3\x80\x80\",\"text\":[\"Hello\",\"World\"]}]}");
}

TEST(PopupDriver, AMissingExtensionGivesTheNotFoundMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"Clipper", R"("Clipper")"},
      {"Say \"hi\" \\o/", R"("Say \"hi\" \\o/")"},
      {"  a\tb\r\nc\x07 ", R"("a\tb\r\nc\u{7}")"},
      {"Note", R"("Note")"},
  };
  for (auto [name, quoted] : cases) {
    Scene s;
    EXPECT_EQ(s.run(request({Json{{"name", name}}})),
              R"({"extensions":[{"error":)" +
                  Json(std::string("No extension action called ") + quoted +
                       " appears in the active Chrome profile.")
                      .dump() +
                  R"(,"name":)" + Json(name).dump() + "}]}")
        << name;
    EXPECT_EQ(s.input_script(), "BE");
    // The search began when the menu was found (305 ms) and gave up at its first poll at or after
    // 1200 ms; the Escape follows at once.
    EXPECT_EQ(s.desktop.inputs().back().time, milliseconds(305 + 1200));
  }
}

TEST(PopupDriver, AnEntryThatAppearsLateIsFound) {
  Scene s;
  s.desktop.element(s.tasks.entry).present = false;
  s.desktop.at(milliseconds(1000), [&] { s.chrome.show(s.tasks.entry); });
  EXPECT_EQ(s.run(request({kTasks})), R"({"extensions":[{"name":"Tasks","text":["3 open"]}]})");
}

TEST(PopupDriver, ResultBudgetIsClamped) {
  const std::pair<Json, int> cases[] = {{500, 1000}, {60000, 15000}, {nullptr, 5000}, {2000, 2000}};
  for (const auto& [timeout, budget] : cases) {
    Scene s;
    Json notes = {{"name", "Notes"}, {"waitForText", "never"}};
    if (!timeout.is_null()) notes["timeoutMs"] = timeout;
    EXPECT_EQ(s.run(request({notes})), R"({"extensions":[{"error":"Reading the popup result: )" +
                                           std::string(kTimeout) + R"(","name":"Notes"}]})");
    ASSERT_EQ(s.input_script(), "BNE");
    // The reading starts when the popup is found, 155 ms after the entry's click (80 ms pause,
    // popup shown at 100 ms, seen at the poll 75 ms later); it ends at the first poll past the
    // budget.
    const auto reading =
        s.desktop.inputs()[2].time - s.desktop.inputs()[1].time - milliseconds(155);
    EXPECT_GE(reading, milliseconds(budget)) << timeout;
    EXPECT_LT(reading, milliseconds(budget + 75)) << timeout;
  }
}

TEST(PopupDriver, PressesTheActionButtonAndWaitsForNewText) {
  Scene s;
  const ElementId status = s.chrome.add_line(s.notes.popup, "Ready");
  const ElementId run = s.chrome.add_button(s.notes.popup, "Run", [&] {
    s.desktop.after(milliseconds(200), [&] { s.chrome.set_text(status, "Done"); });
  });
  const Json notes = {{"name", "Notes"}, {"actionButton", " Run "}, {"waitForText", "Don"}};
  EXPECT_EQ(s.run(request({notes})),
            R"({"extensions":[{"name":"Notes","text":["Hello","World","Done","Run"]}]})");
  EXPECT_EQ(s.clicks_on(run), 1);
}

TEST(PopupDriver, ActionButtonFailures) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* error;
    int button_clicks;
  };
  const Case cases[] = {
      {"two buttons with the label",
       [](Scene& s) {
         s.chrome.add_button(s.notes.popup, "Run");
         s.chrome.add_button(s.notes.popup, "Run");
       },
       "Finding the popup button: Chrome did not expose the requested popup, control, or result "
       "text in time.",
       0},
      {"text unchanged after the press",
       [](Scene& s) { s.chrome.add_button(s.notes.popup, "Run"); },
       "Reading the popup result: Chrome did not expose the requested popup, control, or result "
       "text in time.",
       1},
      {"button disabled",
       [](Scene& s) {
         s.desktop.element(s.chrome.add_button(s.notes.popup, "Run")).enabled = false;
       },
       "The Chrome control is disabled.", 0},
  };
  for (const Case& c : cases) {
    Scene s;
    c.setup(s);
    const Json notes = {{"name", "Notes"}, {"actionButton", "Run"}};
    EXPECT_EQ(s.run(request({notes})),
              R"({"extensions":[{"error":")" + std::string(c.error) + R"(","name":"Notes"}]})")
        << c.name;
    int clicks = 0;
    for (const SimulatedInput& input : s.desktop.inputs()) {
      clicks += s.desktop.element(input.target == 0 ? s.chrome.root : input.target).name == "Run";
    }
    EXPECT_EQ(clicks, c.button_clicks) << c.name;
  }
}

TEST(PopupDriver, APopupThatNeverOpens) {
  Scene s;
  s.desktop.element(s.notes.entry).on_click = [&] { s.chrome.hide(s.chrome.menu); };
  EXPECT_EQ(s.run(request({kNotes})), R"({"extensions":[{"error":"Opening the extension popup: )" +
                                          std::string(kTimeout) + R"(","name":"Notes"}]})");
  EXPECT_EQ(s.input_script(), "BN");
}

// A desktop whose searches are slow asks for a longer popup wait: a popup shown 2 s after the
// press is then found, and one that never shows is given up at that wait, not at 1.2 s.
TEST(PopupDriver, ADesktopCanAskForALongerPopupWait) {
  {
    Scene s;
    s.desktop.popup_wait_override = milliseconds(3000);
    s.notes = s.chrome.add_extension("Slow Notes", {"Ready"}, milliseconds(2000));
    EXPECT_EQ(s.run(request({Json{{"name", "Slow Notes"}}})),
              R"({"extensions":[{"name":"Slow Notes","text":["Ready"]}]})");
  }
  {
    Scene s;
    s.notes = s.chrome.add_extension("Slow Notes", {"Ready"}, milliseconds(2000));
    EXPECT_EQ(s.run(request({Json{{"name", "Slow Notes"}}})),
              R"({"extensions":[{"error":"Opening the extension popup: )" + std::string(kTimeout) +
                  R"(","name":"Slow Notes"}]})");
  }
  {
    Scene s;
    s.desktop.popup_wait_override = milliseconds(3000);
    s.desktop.element(s.notes.entry).on_click = [&] { s.chrome.hide(s.chrome.menu); };
    EXPECT_EQ(s.run(request({kNotes})), R"({"extensions":[{"error":"Opening the extension popup: )" +
                                            std::string(kTimeout) + R"(","name":"Notes"}]})");
    // The wait starts after the click's 80 ms pause and gives up at its first poll at or after
    // 3000 ms; nothing is open then, so the job ends there.
    ASSERT_EQ(s.input_script(), "BN");
    const milliseconds waited = s.clock.elapsed() - s.desktop.inputs().back().time - milliseconds(80);
    EXPECT_GE(waited, milliseconds(3000));
    EXPECT_LT(waited, milliseconds(3075));
  }
}

// Cancellation at each stage of the first extension. With one extension the job returns its
// entry with the error; with a second one, the job ends at the next extension.
TEST(PopupDriver, CancellationAtEachStage) {
  struct Case {
    const char* stage;
    std::function<bool(Scene&, std::string_view)> trigger;  // sets the flag when true
    const char* error;
    const char* script;
  };
  auto menu_shown = [](Scene& s) { return s.chrome.shown(s.chrome.menu); };
  auto popup_shown = [](Scene& s) { return s.chrome.shown(s.notes.popup); };
  const Case cases[] = {
      {"waiting for the menu",
       [](Scene& s, std::string_view call) {
         return call == "find_descendants" && s.chrome.button_presses == 1;
       },
       "The popup request was cancelled.", "B"},
      {"searching for the entry",
       [=](Scene& s, std::string_view call) { return call == "find_descendants" && menu_shown(s); },
       "Finding the extension in Chrome: The popup request was cancelled.", "BE"},
      {"pressing the entry",
       [=](Scene& s, std::string_view call) { return call == "is_enabled" && menu_shown(s); },
       "The popup request was cancelled.", "BE"},
      {"waiting for the popup",
       [=](Scene& s, std::string_view call) { return call == "send_left_click" && menu_shown(s); },
       "Opening the extension popup: The popup request was cancelled.", "BN"},
      {"reading the popup",
       [=](Scene& s, std::string_view call) {
         return call == "find_descendants" && popup_shown(s);
       },
       "Reading the popup result: The popup request was cancelled.", "BNE"},
  };
  for (const Case& c : cases) {
    for (bool two : {false, true}) {
      Scene s;
      s.chrome.close_delay = std::nullopt;  // the Escape is sent, its effect not awaited
      s.desktop.on_call = [&](std::string_view call) {
        if (!s.cancel && c.trigger(s, call)) s.cancel = true;
      };
      const std::string outcome = s.run(two ? request({kNotes, kTasks}) : request({kNotes}));
      if (two) {
        EXPECT_EQ(outcome, "error: The popup request was cancelled.") << c.stage;
      } else {
        EXPECT_EQ(outcome,
                  R"({"extensions":[{"error":")" + std::string(c.error) + R"(","name":"Notes"}]})")
            << c.stage;
      }
      EXPECT_EQ(s.input_script(), c.script) << c.stage;
      EXPECT_EQ(s.desktop.jobs_ended, 1);
    }
  }
}

TEST(PopupDriver, CancellationWhileFindingTheActionButton) {
  Scene s;
  s.chrome.close_delay = std::nullopt;
  s.desktop.at(milliseconds(600), [&] { s.cancel = true; });
  const Json notes = {{"name", "Notes"}, {"actionButton", "Missing"}};
  EXPECT_EQ(s.run(request({notes})),
            R"({"extensions":[{"error":"Finding the popup button: The popup request was )"
            R"(cancelled.","name":"Notes"}]})");
  EXPECT_EQ(s.input_script(), "BNE");
}

TEST(PopupDriver, AJobCancelledBeforeItStartsPressesNothing) {
  Scene s;
  s.cancel = true;
  EXPECT_EQ(s.run(request({kNotes})), "error: The popup request was cancelled.");
  s.desktop.window(s.chrome.window).title = "Mail - Google Chrome";
  EXPECT_EQ(s.run(request({kNotes})),
            "error: The product window is not in the foreground. No window or tab was activated.");
  EXPECT_EQ(s.input_script(), "");
}

TEST(PopupDriver, SwitchingWindowOrTabEndsTheJob) {
  for (bool other_window : {false, true}) {
    Scene s;
    s.desktop.at(milliseconds(400), [&] {
      if (other_window) {
        s.desktop.set_foreground(s.desktop.add_window({.title = "Inbox - Notepad", .process = 9}));
      } else {
        s.desktop.window(s.chrome.window).title = "Other tab - Google Chrome";
      }
    });
    EXPECT_EQ(s.run(request({kNotes, kTasks})),
              "error: The foreground Chrome window or active tab changed.");
    EXPECT_EQ(s.input_script(), "BN");  // no Escape into whatever is in front now
  }
}

TEST(PopupDriver, APopupThatDoesNotCloseEndsTheJob) {
  Scene s;
  s.chrome.close_delay = std::nullopt;
  EXPECT_EQ(s.run(request({kNotes, kTasks})), "error: " + std::string(kTimeout));
  EXPECT_EQ(s.input_script(), "BNE");
  EXPECT_GE(s.clock.elapsed() - s.desktop.inputs().back().time, milliseconds(650));
}

TEST(PopupDriver, APopupThatClosesSlowlyIsAwaited) {
  Scene s;
  s.chrome.close_delay = milliseconds(600);
  EXPECT_EQ(s.run(request({kNotes, kTasks})),
            R"({"extensions":[{"name":"Notes","text":["Hello","World"]},)"
            R"({"name":"Tasks","text":["3 open"]}]})");
  EXPECT_EQ(s.input_script(), "BNEBTE");
}

TEST(PopupDriver, InputRefusalsFailTheExtension) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* error;
  };
  const Case cases[] = {
      {"left button held", [](Scene& s) { s.desktop.left_button_held = true; },
       "The mouse is currently in use."},
      {"input refused", [](Scene& s) { s.desktop.click_inserts = 0; },
       "Windows could not activate the Chrome control."},
      {"button covered", [](Scene& s) { s.desktop.add_window({.title = "Tooltip", .process = 9}); },
       "The Chrome control is covered by another window."},
      {"no Extensions button", [](Scene& s) { s.chrome.hide(s.chrome.toolbar_button); },
       "Chrome's Extensions toolbar button was not found."},
  };
  for (const Case& c : cases) {
    Scene s;
    c.setup(s);
    EXPECT_EQ(s.run(request({kNotes, kTasks})),
              R"({"extensions":[{"error":")" + std::string(c.error) + R"(","name":"Notes"},)" +
                  R"({"error":")" + c.error + R"(","name":"Tasks"}]})")
        << c.name;
    EXPECT_EQ(s.input_script(), "") << c.name;
    EXPECT_TRUE(s.clock.sleeps().empty()) << c.name;  // not even the pause after a click
    EXPECT_EQ(s.desktop.pointer, (ScreenPoint{500, 500})) << c.name;
  }
}

TEST(PopupDriver, JobLevelFailures) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    Json payload;
    const char* error;
    int begun;
  };
  const Case cases[] = {
      {"invalid request", [](Scene&) {}, request({kNotes, Json{{"name", "NOTES "}}}),
       "Provide one or two distinct Chrome extension names.", 0},
      {"undecodable request", [](Scene&) {}, Json::object(),
       R"(Toolbar request: the member "extensions" is missing.)", 0},
      {"job cannot begin", [](Scene& s) { s.desktop.failing_calls.insert("begin_job"); },
       request({kNotes}), "Unspecified error (0x80004005)", 0},
      {"other tab in front",
       [](Scene& s) { s.desktop.window(s.chrome.window).title = "Inbox2 - Google Chrome"; },
       request({kNotes}),
       "The product window is not in the foreground. No window or tab was activated.", 1},
      {"no automation", [](Scene& s) { s.desktop.failing_calls.insert("create_automation"); },
       request({kNotes}), "Unspecified error (0x80004005)", 1},
      {"no root element", [](Scene& s) { s.desktop.failing_calls.insert("root_element"); },
       request({kNotes}), "Unspecified error (0x80004005)", 1},
      {"search fails at the start",
       [](Scene& s) { s.desktop.failing_calls.insert("find_descendants"); }, request({kNotes}),
       "Unspecified error (0x80004005)", 1},
  };
  for (const Case& c : cases) {
    Scene s;
    c.setup(s);
    EXPECT_EQ(s.run(c.payload), std::string("error: ") + c.error) << c.name;
    EXPECT_EQ(s.desktop.jobs_begun, c.begun) << c.name;
    EXPECT_EQ(s.desktop.jobs_ended, c.begun) << c.name;
    EXPECT_EQ(s.desktop.call_count("create_automation") > 0,
              c.begun == 1 && std::string(c.name) != "other tab in front")
        << c.name;
    EXPECT_EQ(s.input_script(), "") << c.name;
  }
}

}  // namespace
}  // namespace quorvane
