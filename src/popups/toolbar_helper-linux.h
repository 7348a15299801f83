// Toolbar jobs in a helper process (Linux desktop): the host starts its own executable again for
// each job, and the helper drives Chrome through Xlib, XTest and AT-SPI. Whatever those libraries
// do (wait for ever on an X server that stopped answering, end the process when the X server goes
// away), only the helper is affected: a helper told to stop that has not answered within its
// grace period is killed, and every job starts with freshly loaded libraries and a fresh
// accessibility bus connection, so a failure there is retried by the next job.
#pragma once

#include <chrono>
#include <filesystem>

#include "popups/toolbar_job_runner.h"

namespace quorvane {

// Argument 0 of the helper process.
inline constexpr const char* kToolbarHelperName = "chrome-quorvane-toolbar-job";
// How long a helper told to stop may take to answer before it is killed.
inline constexpr std::chrono::milliseconds kToolbarHelperGrace{3000};

// The runner that starts `executable` as the toolbar helper for each job. The job's answer is the
// helper's; a helper that is told to stop and does not is killed, and one that ends without an
// answer is a fault of the job (the runner throws).
ToolbarJobRunner make_toolbar_helper_runner(std::filesystem::path executable);

// The helper's body: reads the job from standard input, runs it with `runner` and writes the
// answer. The end of its input while the job runs is the host's sign to stop.
int serve_toolbar_helper(const ToolbarJobRunner& runner);

}  // namespace quorvane
