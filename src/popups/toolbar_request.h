// The input of a toolbar popup job: the extensions to inspect, read from the "result" object the
// companion extension returned for the inspect_toolbar_popups request, and checked before any
// desktop work starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kProvideDistinctNames =
    "Provide one or two distinct Chrome extension names.";

// One requested extension. Strings are kept exactly as received; the driver trims where needed.
struct Extension {
  std::string name;
  std::optional<std::string> action_button{};  // "actionButton"
  std::optional<std::string> wait_for_text{};  // "waitForText"
  std::optional<std::uint64_t> timeout_ms{};   // "timeoutMs"
};

// Decodes payload["extensions"]; other members of the payload and of each record are ignored.
// Errors (kInvalidData) name the member at fault, never its content.
Result<std::vector<Extension>> decode_extensions(const Json& payload);

// One or two records, no blank trimmed name, and two trimmed names that differ after the full
// lower-case mapping; kProvideDistinctNames (kInvalidInput) otherwise.
Status validate_extensions(const std::vector<Extension>& extensions);

// decode_extensions, then validate_extensions.
Result<std::vector<Extension>> read_toolbar_request(const Json& payload);

// The result budget: timeoutMs clamped to 1000..15000 ms, 5000 ms when absent.
std::chrono::milliseconds result_budget(const Extension& extension);

}  // namespace quorvane
