// The checks a connection handler applies to an agent's request before relaying it, and the texts
// of the answers the host itself writes to agents.
#pragma once

#include <string_view>

namespace quorvane {

inline constexpr std::string_view kNotNegotiated =
    "The running components have not negotiated this tool. Check installed and running Quorvane "
    "versions.";
inline constexpr std::string_view kRequestExpired =
    "Chrome did not respond before the request expired.";
inline constexpr std::string_view kUnknownBrowserCommand = "Unknown browser command.";
inline constexpr std::string_view kExtensionTooOld =
    "The running extension is older than the connector. Background inspection requires Chrome "
    "Quorvane 0.4.9 or later.";
inline constexpr std::string_view kToolbarBusy = "Another toolbar inspection is running.";
inline constexpr std::string_view kToolbarCancelled = "Toolbar inspection cancelled.";

inline constexpr std::string_view kBackgroundCommand = "inspect_extensions_background";
inline constexpr std::string_view kPopupsTool = "inspect_extension_popups";
inline constexpr std::string_view kToolbarCommand = "inspect_toolbar_popups";

// True when `presented` is exactly 64 characters of 0-9/a-f, `expected` is 64 bytes long, and the
// two are equal. Compares all 64 bytes without stopping at the first difference.
bool secret_matches(std::string_view presented, std::string_view expected);

// Both names of background inspection.
bool is_background_command(std::string_view command);

// The name the capability list is searched for: background inspection counts as
// "inspect_extension_popups"; every other command as itself.
std::string_view capability_name(std::string_view command);

// The command the extension receives: background inspection is always sent as
// "inspect_extensions_background".
std::string_view extension_command(std::string_view command);

}  // namespace quorvane
