#include "popups/system_toolbar_runner.h"

#include "platform/clock.h"
#include "platform/system_desktop.h"
#include "popups/popup_driver.h"
#include "popups/toolbar_request.h"

namespace quorvane {

ToolbarJobRunner make_system_toolbar_job_runner() {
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

}  // namespace quorvane
