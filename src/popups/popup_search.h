// Every look into Chrome's accessibility tree that a toolbar popup job makes, and everything it
// reads from an open extension popup: its text lines, the button with a requested label, and the
// moment its text has settled.
//
// Runs on the job's worker thread. Waits poll every kPollInterval on the job's clock and end with
// the timeout error (kind kTimeout), which the driver tells apart from every other failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "popups/element_ref.h"
#include "popups/product_window.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kTimeoutMessage =
    "Chrome did not expose the requested popup, control, or result text in time.";

inline constexpr std::chrono::milliseconds kPollInterval{75};
inline constexpr std::chrono::milliseconds kActionButtonBudget{1000};
inline constexpr std::chrono::milliseconds kSettleTime{450};
inline constexpr std::size_t kMaxTextLines = 75;
inline constexpr std::size_t kMaxLineCodePoints = 512;

using TextLines = std::vector<std::string>;

// The timeout error of every wait.
Error timeout_error();

// Whether at least `budget` has passed since `start` on the job's clock.
bool budget_spent(const PopupJob& job, Clock::Instant start, std::chrono::milliseconds budget);

// An element's accessible name; the empty string when it cannot be read.
std::string name_or_empty(Desktop& desktop, ElementId element);

// Descendants of `element` in tree order, all or those of one class name, at most
// kMaxSearchElements; the caller owns the references.
Result<ElementRefs> find_descendants(const PopupJob& job, ElementId element,
                                     std::optional<std::string_view> class_name);

// The popup's visible, non-password button, link and text names: trimmed, cut to
// kMaxLineCodePoints, non-empty, without repeats, at most kMaxTextLines, in tree order.
Result<TextLines> collect_popup_text(const PopupJob& job, ElementId popup);

// The one button of the popup whose name equals `label`; two such buttons count as none. Waits
// up to kActionButtonBudget.
Result<ElementRef> find_action_button(const PopupJob& job, ElementId popup, std::string_view label);

// Polls the popup's text until it has settled: `changed` (or a change seen since), some text,
// `wait_for_text` inside a line when given, and kSettleTime without a change. Fails with the
// timeout error once `budget` has passed.
Result<TextLines> wait_for_result(const PopupJob& job, ElementId popup,
                                  const std::optional<std::string>& wait_for_text,
                                  TextLines snapshot, bool changed,
                                  std::chrono::milliseconds budget);

}  // namespace quorvane
