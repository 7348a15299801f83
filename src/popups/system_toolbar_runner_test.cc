#include "popups/system_toolbar_runner.h"

#include <gtest/gtest.h>

#include "platform/system_desktop.h"

namespace quorvane {
namespace {

std::string outcome(const char* payload) {
  const std::atomic<bool> cancel{false};
  auto result = make_system_toolbar_job_runner(QUORVANE_EXE)(parse_json(payload).value(), "Inbox", cancel);
  return result.ok() ? to_json_text(*result) : result.error().message;
}

TEST(SystemToolbarRunner, ChecksTheRequestBeforeReportingNoBackend) {
  EXPECT_EQ(outcome(R"({"extensions":[]})"), "Provide one or two distinct Chrome extension names.");
  EXPECT_EQ(outcome(R"({"extensions":[{"name":"A"},{"name":"a"}]})"),
            "Provide one or two distinct Chrome extension names.");
  EXPECT_EQ(outcome(R"({"tabTitle":"Inbox"})"),
            R"(Toolbar request: the member "extensions" is missing.)");
}

// Without a backend the job says so; with one, a test process is never the foreground browser
// that started it, so the job fails before any input (on a machine without a desktop, with that
// machine's own sentence).
TEST(SystemToolbarRunner, AValidRequestFailsOutsideTheBrowsersOwnHost) {
  const std::string message = outcome(R"({"extensions":[{"name":"Notes"}]})");
  if (make_system_desktop() == nullptr) {
    EXPECT_EQ(message, "Toolbar popups cannot be inspected on this system.");
  } else {
    EXPECT_NE(message.find('.'), std::string::npos) << message;
    EXPECT_EQ(message.find("extensions"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace quorvane
