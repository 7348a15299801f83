#include "popups/system_toolbar_runner.h"

#include "platform/clock.h"
#include "platform/system_desktop.h"
#include "popups/popup_driver.h"
#include "popups/toolbar_request.h"

#if defined(QUORVANE_X11_DESKTOP)
#include "platform/helper_process.h"
#include "popups/toolbar_helper-linux.h"
#endif

namespace quorvane {

ToolbarJobRunner make_in_process_toolbar_job_runner() {
  return [](const Json& payload, const std::string& tab_title,
            const std::atomic<bool>& cancel) -> Result<Json> {
    // A bad request gets its own message even where no desktop backend exists.
    auto request = read_toolbar_request(payload);
    if (!request.ok()) return std::move(request).error();
    std::unique_ptr<Desktop> desktop = make_system_desktop();
    if (!desktop) return make_error(ErrorKind::kOther, std::string(kToolbarUnsupported));
    SteadyClock clock;
    return run_toolbar_job(*desktop, clock, payload, tab_title, cancel);
  };
}

// On the X11 desktop a job runs in a helper process, since Xlib may wait for ever on a stalled X
// server or end the process when it goes away; elsewhere it runs on the host's blocking thread.
ToolbarJobRunner make_system_toolbar_job_runner(const std::filesystem::path& helper_executable) {
#if defined(QUORVANE_X11_DESKTOP)
  return make_toolbar_helper_runner(helper_executable.empty() ? "/proc/self/exe"
                                                              : helper_executable);
#else
  (void)helper_executable;
  return make_in_process_toolbar_job_runner();
#endif
}

std::optional<int> serve_toolbar_helper_if_started_as_one(int argc, char** argv) {
#if defined(QUORVANE_X11_DESKTOP)
  if (started_as_helper(argc, argv, kToolbarHelperName)) {
    return serve_toolbar_helper(make_in_process_toolbar_job_runner());
  }
#else
  (void)argc;
  (void)argv;
#endif
  return std::nullopt;
}

}  // namespace quorvane
