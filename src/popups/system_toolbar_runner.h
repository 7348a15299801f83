// The toolbar job runner for this system's desktop, chosen at the composition root.
#pragma once

#include "popups/toolbar_job_runner.h"

namespace quorvane {

inline constexpr std::string_view kToolbarUnsupported =
    "Toolbar popups cannot be inspected on this system.";

ToolbarJobRunner make_system_toolbar_job_runner();

}  // namespace quorvane
