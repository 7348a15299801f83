// The toolbar job runner for this system's desktop, chosen at the composition root.
#pragma once

#include <filesystem>
#include <optional>

#include "popups/toolbar_job_runner.h"

namespace quorvane {

inline constexpr std::string_view kToolbarUnsupported =
    "Toolbar popups cannot be inspected on this system.";

// Where the desktop backend runs its jobs in helper processes (Linux), they are started from
// `helper_executable`, which must be this program's executable; empty means the running one
// (only the program itself may pass that: a test binary is not the program).
ToolbarJobRunner make_system_toolbar_job_runner(const std::filesystem::path& helper_executable);

// The runner that drives this system's desktop in the calling process.
ToolbarJobRunner make_in_process_toolbar_job_runner();

// When this process was started as a toolbar job helper: serves its job and returns the exit
// status. Nullopt for every other process.
std::optional<int> serve_toolbar_helper_if_started_as_one(int argc, char** argv);

}  // namespace quorvane
