// Whether a toolbar popup job may touch the user's Chrome window: once at the start (the
// foreground window belongs to a browser process this host descends from and shows the product
// tab), and at every later step (the same window and tab are still in front, and the host has
// not cancelled the job). Nothing here activates, waits or retries.
//
// Runs on the job's worker thread. The cancel flag is written by the host on other threads and
// only read here.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kNotInForeground =
    "The product window is not in the foreground. No window or tab was activated.";
inline constexpr std::string_view kForegroundChanged =
    "The foreground Chrome window or active tab changed.";
inline constexpr std::string_view kPopupRequestCancelled = "The popup request was cancelled.";

inline constexpr std::size_t kMaxAncestors = 8;

// The state every step of one job carries. Desktop, clock, tab title and cancel flag are borrowed
// from run_toolbar_job's caller for the job's duration.
struct PopupJob {
  Desktop& desktop;
  Clock& clock;
  std::string_view tab_title;  // exactly as the extension reported it
  const std::atomic<bool>& cancel;
  WindowId chrome_window = 0;  // root owner of the foreground window at the start
};

// The window's title begins with the tab title's bytes followed by " - ".
bool title_matches_tab(Desktop& desktop, WindowId window, std::string_view tab_title);

// The parent, grandparent, ... of this process, nearest first, at most kMaxAncestors of them.
Result<std::vector<ProcessId>> ancestor_process_ids(Desktop& desktop);

// The start check: the root owner of the foreground window, when its process is an ancestor of
// this process and its title matches the tab; kNotInForeground (kInvalidInput) otherwise.
Result<WindowId> verify_product_window(Desktop& desktop, std::string_view tab_title);

// The job's Chrome window is still the foreground root window and still shows the tab.
Status ensure_foreground(const PopupJob& job);

// Not cancelled (tested first), then ensure_foreground.
Status ensure_active(const PopupJob& job);

}  // namespace quorvane
