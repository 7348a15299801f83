// Process entry: start the runtime, decide the mode, load the settings, run the mode, and turn any
// failure into the one "Chrome Quorvane: " line on standard error with exit status 1.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <exception>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/settings.h"
#include "main/wiring.h"
#include "platform/memory_arenas.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "popups/system_toolbar_runner.h"

namespace quorvane {
namespace {

asio::awaitable<Status> main_task(Runtime& runtime, std::vector<std::string> args) {
  auto invocation = parse_command_line(args);
  if (!invocation.ok()) co_return std::move(invocation).error();
  if (invocation->mode == ProcessMode::kVersion) {
    co_return open_standard_output()->write_all(version_line());
  }
  std::filesystem::path path;
  if (invocation->settings_path) {
    path = *invocation->settings_path;
  } else {
    auto default_path = settings_path();
    if (!default_path.ok()) co_return std::move(default_path).error();
    path = *default_path;
  }
  auto settings = load_settings(path);
  if (!settings.ok()) co_return std::move(settings).error();
  if (invocation->mode == ProcessMode::kMcpServer) {
    co_return co_await run_mcp_server_mode(runtime, *settings);
  }
  co_return co_await run_native_host_mode(runtime, *settings);
}

[[noreturn]] void fail(const std::string& message) {
  write_standard_error("Chrome Quorvane: " + message + "\n");
  exit_process_now(1);
}

// Ends the process with the mode's outcome, from the io thread that finished it.
[[noreturn]] void finish(std::exception_ptr failure, const Status& status) {
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      fail(std::string("Internal error: ") + e.what());
    } catch (...) {
      fail("Internal error: unknown exception");
    }
  }
  if (!status.ok()) fail(status.error().message);
  exit_process_now(0);
}


}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  using namespace quorvane;
  // A toolbar job helper, started by the native host: no runtime, no settings, one job.
  if (auto status = serve_toolbar_helper_if_started_as_one(argc, argv)) exit_process_now(*status);
  use_one_allocator_arena();
  ignore_broken_pipe_signal();
  try {
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    // One io thread serves either mode: everything on it is asynchronous and short (blocking work
    // runs on threads of its own), and with one thread a completion never wakes another io thread
    // or waits for its lock; the hint lets Asio keep the thread's own completions unlocked.
    asio::io_context io(1);
    Runtime runtime(io, 1, 4);
    auto work = asio::make_work_guard(io);
    asio::co_spawn(io, main_task(runtime, std::move(args)), finish);
    // The main thread is the io thread; the process ends inside finish().
    io.run();
    fail("Internal error: the runtime stopped early.");
  } catch (const std::exception& e) {
    fail(std::string("Internal error: ") + e.what());
  }
}
