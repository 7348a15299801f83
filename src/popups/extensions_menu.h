// Chrome's Extensions menu as the popup driver uses it: finding the open menu or an open
// extension popup under the Chrome window's root element, opening the menu with the Extensions
// toolbar button, and recognising a requested extension's entry in it.
//
// Runs on the job's worker thread.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/desktop.h"
#include "popups/element_ref.h"
#include "popups/product_window.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kExtensionsButtonClass = "ExtensionsToolbarButton";
inline constexpr std::string_view kExtensionsMenuClass = "ExtensionsMenuMainPageView";
inline constexpr std::string_view kExtensionsMenuOlderClass = "ExtensionsMenuView";
inline constexpr std::string_view kExtensionPopupClass = "ExtensionPopup";

inline constexpr std::string_view kExtensionsButtonNotFound =
    "Chrome's Extensions toolbar button was not found.";
inline constexpr std::string_view kMenuDidNotOpen =
    "Chrome did not open the Extensions menu after two attempts.";

inline constexpr std::chrono::milliseconds kMenuBudget{750};

// The open Extensions menu (either class), or nullopt.
Result<MaybeElement> find_extensions_menu(const PopupJob& job, ElementId root);

// The first open extension popup, or nullopt.
Result<MaybeElement> find_extension_popup(const PopupJob& job, ElementId root);

// Presses the Extensions button and waits for the menu; after a wait that timed out, checks once
// more and then presses the button a second time. Other failures are returned unchanged.
Result<ElementRef> open_extensions_menu(const PopupJob& job, ElementId root);

// Whether a menu element is the entry of the extension called `name` (already trimmed): a button
// whose name is `name`, or `name` followed by optional White_Space and a comma or colon (ASCII or
// full width).
bool entry_name_matches(Desktop& desktop, ElementId element, std::string_view name);

}  // namespace quorvane
