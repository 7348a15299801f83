#include "popups/system_toolbar_runner.h"

namespace quorvane {

ToolbarJobRunner make_system_toolbar_job_runner() {
  return [](const Json&, const std::string&, const std::atomic<bool>&) -> Result<Json> {
    return make_error(ErrorKind::kOther, std::string(kToolbarUnsupported));
  };
}

}  // namespace quorvane
