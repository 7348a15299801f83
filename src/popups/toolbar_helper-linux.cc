#include "popups/toolbar_helper-linux.h"

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/helper_process.h"
#include "platform/system.h"
#include "platform/x11_display-linux.h"
#include "popups/product_window.h"
#include "popups/toolbar_request.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

// The job's text either way: the extension's result object (at most one Chrome frame) and the
// tab title going in, the extension texts coming back.
constexpr std::size_t kMaxJobText = 4 * kMessageLimit;

// Xlib ends the process when the X server goes away during a call: the helper answers first.
void answer_lost_display() {
  write_helper_answer(
      R"({"error":"The connection to the X display was lost during the toolbar inspection."})");
  exit_process_now(0);
}

}  // namespace

ToolbarJobRunner make_toolbar_helper_runner(std::filesystem::path executable) {
  return [executable = std::move(executable)](const Json& payload, const std::string& tab_title,
                                              const std::atomic<bool>& cancel) -> Result<Json> {
    // A bad request gets its own message without a helper.
    auto request = read_toolbar_request(payload);
    if (!request.ok()) return std::move(request).error();
    Json job = Json::object();
    job["payload"] = payload;
    job["tabTitle"] = tab_title;
    const HelperRun run{executable, kToolbarHelperName, kToolbarHelperGrace, kMaxJobText};
    auto answer = exchange_with_helper(run, to_json_text(job), cancel);
    if (!answer.ok()) {
      switch (answer.error().kind) {
        case ErrorKind::kTimeout:  // told to stop and killed: the job stopped, as asked
          return make_error(ErrorKind::kOther, std::string(kPopupRequestCancelled));
        case ErrorKind::kOs:  // the helper could not be started
          return std::move(answer).error();
        default:  // the helper ended abnormally: so did the job
          throw std::runtime_error(answer.error().message);
      }
    }
    auto value = parse_json(*answer);
    if (value.ok() && value->is_object()) {
      if (auto error = value->find("error"); error != value->end() && error->is_string()) {
        return make_error(ErrorKind::kOther, error->get<std::string>());
      }
      if (auto result = value->find("result"); result != value->end()) return std::move(*result);
    }
    throw std::runtime_error("The helper process gave an answer of the wrong form.");
  };
}

int serve_toolbar_helper(const ToolbarJobRunner& runner) {
  auto line = read_helper_request(kMaxJobText);
  if (!line) return 1;
  auto job = parse_json(*line);
  if (!job.ok() || !job->is_object() || !job->contains("payload") ||
      !(*job)["tabTitle"].is_string()) {
    return 1;
  }
  // The host closes the input to stop the job; a host that has gone closes it too, and then
  // nobody ends a helper that does not stop but the helper itself.
  static std::atomic<bool> cancel{false};
  std::thread([] {
    wait_for_helper_stop();
    cancel.store(true);
    std::this_thread::sleep_for(2 * kToolbarHelperGrace);
    exit_process_now(1);
  }).detach();
  on_x_connection_lost(answer_lost_display);

  Result<Json> outcome = runner((*job)["payload"], (*job)["tabTitle"].get<std::string>(), cancel);
  Json answer = Json::object();
  if (outcome.ok()) {
    answer["result"] = std::move(outcome.value());
  } else {
    answer["error"] = outcome.error().message;
  }
  write_helper_answer(to_json_text(answer));
  return 0;
}

}  // namespace quorvane
