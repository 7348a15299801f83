// The toolbar popup job: in the foreground Chrome window, open the Extensions menu, find each
// requested extension's entry, open its popup, optionally press a button in it, read its text
// once it has settled, and dismiss it again. One extension's failure is recorded in its entry
// and the next one is still tried; failures of the job as a whole end it with one error.
//
// run_toolbar_job is called by the native host on a blocking worker thread, once per toolbar
// inspection; it blocks until done, reading `cancel` at every step. Desktop and clock are
// borrowed for the call.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "popups/popup_search.h"
#include "popups/product_window.h"
#include "popups/toolbar_request.h"
#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kAlreadyOpen =
    "A Chrome popup or Extensions menu is already open.";
inline constexpr std::string_view kTwoEntriesMatch =
    "More than one Chrome extension matches this name.";
inline constexpr std::string_view kFindingExtensionPrefix = "Finding the extension in Chrome: ";
inline constexpr std::string_view kOpeningPopupPrefix = "Opening the extension popup: ";
inline constexpr std::string_view kFindingButtonPrefix = "Finding the popup button: ";
inline constexpr std::string_view kReadingResultPrefix = "Reading the popup result: ";

inline constexpr std::chrono::milliseconds kEntryBudget{1200};
inline constexpr std::chrono::milliseconds kPopupBudget{1200};
inline constexpr std::chrono::milliseconds kCloseBudget{650};

// The not-found message for a trimmed extension name.
std::string extension_not_found_message(std::string_view trimmed_name);

// The whole job. Returns {"extensions": [{"name", "text"} or {"name", "error"}, ...]}.
Result<Json> run_toolbar_job(Desktop& desktop, Clock& clock, const Json& payload,
                             const std::string& tab_title, const std::atomic<bool>& cancel);

// The sequence for one extension, from the closed toolbar (or an open menu) to its settled
// popup text. The popup is left open for close_popups.
Result<TextLines> drive_extension(const PopupJob& job, ElementId root, const Extension& extension);

// Dismisses an open popup or menu with one Escape and waits up to kCloseBudget for it to go.
// A cancelled job sends the Escape but does not wait.
Status close_popups(const PopupJob& job, ElementId root);

}  // namespace quorvane
