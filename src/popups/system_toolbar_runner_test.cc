#include "popups/system_toolbar_runner.h"

#include <gtest/gtest.h>

#include "platform/system_desktop.h"

namespace quorvane {
namespace {

std::string outcome(const char* payload) {
  const std::atomic<bool> cancel{false};
  auto result = make_system_toolbar_job_runner()(parse_json(payload).value(), "Inbox", cancel);
  return result.ok() ? to_json_text(*result) : result.error().message;
}

TEST(SystemToolbarRunner, ChecksTheRequestBeforeReportingNoBackend) {
  EXPECT_EQ(outcome(R"({"extensions":[]})"), "Provide one or two distinct Chrome extension names.");
  EXPECT_EQ(outcome(R"({"extensions":[{"name":"A"},{"name":"a"}]})"),
            "Provide one or two distinct Chrome extension names.");
  EXPECT_EQ(outcome(R"({"tabTitle":"Inbox"})"),
            R"(Toolbar request: the member "extensions" is missing.)");
  if (make_system_desktop() != nullptr) GTEST_SKIP() << "this system has a desktop backend";
  EXPECT_EQ(outcome(R"({"extensions":[{"name":"Notes"}]})"),
            "Toolbar popups cannot be inspected on this system.");
}

}  // namespace
}  // namespace quorvane
