// Pressing a Chrome control the way a person would: the real pointer is put on the control, one
// left click is injected, and the pointer goes back where the user left it. Also the one Escape
// keystroke that dismisses a popup or menu.
//
// Runs on the job's worker thread. The element stays owned by the caller.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/desktop.h"
#include "popups/product_window.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kControlDisabled = "The Chrome control is disabled.";
inline constexpr std::string_view kControlNotVisible = "The Chrome control is not visible.";
inline constexpr std::string_view kControlCovered =
    "The Chrome control is covered by another window.";
inline constexpr std::string_view kMouseInUse = "The mouse is currently in use.";
inline constexpr std::string_view kClickRefused = "Windows could not activate the Chrome control.";

// How long the pointer stays on the control after an accepted click.
inline constexpr std::chrono::milliseconds kClickPause{80};

// Checks that the control is enabled, visible, not covered and that the job is still active and
// the left button is up, then clicks it once the pointer is seen on the control. After a failure
// before the click, no input was sent and the pointer is where the user left it.
Status activate_control(const PopupJob& job, ElementId element);

// One Escape keystroke, sent only while the Chrome window is in front. The effect is not checked
// here.
Status press_escape(const PopupJob& job);

}  // namespace quorvane
