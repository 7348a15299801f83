// Helper processes: this program's own executable started again to do one piece of work that may
// hang or end the process it runs in (a call into a desktop library that waits for ever on a
// stalled server, or a library that ends its process when its server goes away). The helper is
// marked by its argument vector alone: argument 0 is the helper's name and there is no other
// argument, so no command line a user types reaches a helper, and the helper appears under that
// name in process lists.
//
// One exchange per helper: one line of request text goes to its standard input, one line of
// answer comes back on its standard output; its standard error is discarded. The helper's input
// stays open while it works: its end is the helper's sign to stop. POSIX only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

struct HelperRun {
  std::filesystem::path executable;  // "/proc/self/exe" for this program itself
  std::string name;                  // argument 0 of the helper
  std::chrono::milliseconds grace;   // how long a helper told to stop may take to answer
  std::size_t max_answer = 0;        // bytes of answer beyond which the helper is ended
};

// Starts the helper, sends `request` (a line feed is added) and returns its answer line (without
// the line feed). While `cancel` is false the helper may take as long as it needs; once it is
// true, the helper's input is closed and it is killed if it has not answered within the grace
// period: the error then has kind kTimeout. A helper that cannot be started, ends without an
// answer or answers too much fails with kind kOther. Blocking: call it on a thread reserved for
// blocking work. The helper is always reaped before this returns.
Result<std::string> exchange_with_helper(const HelperRun& run, std::string_view request,
                                         const std::atomic<bool>& cancel);

// True when this process was started as the helper `name` (see above).
bool started_as_helper(int argc, char** argv, std::string_view name);

// The helper's side: reads its request line from standard input (nullopt when the input ends or
// fails first, or the line is longer than `max_request`).
std::optional<std::string> read_helper_request(std::size_t max_request);

// The helper's side: blocks until its input ends (or brings more bytes), the host's sign to stop.
void wait_for_helper_stop();

// The helper's side: writes its answer line (a line feed is added) to standard output.
void write_helper_answer(std::string_view answer);

}  // namespace quorvane
