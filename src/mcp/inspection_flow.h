// The compatibility check and the data steps of the extension inspection flow: pure functions over
// the browser's replies. The requests themselves are made by the tool server (tool_server.h).
#pragma once

#include <string_view>
#include <vector>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kExtensionPredatesChecks =
    "The running Chrome extension predates automatic version checks. Reload Chrome Quorvane to "
    "activate the installed update.";
inline constexpr std::string_view kConnectionCheckFailed = "Connection check failed: ";
inline constexpr std::string_view kNotSupportedTogether =
    "The running extension and connector do not support this tool together.";

// Judges the outcome of the `connection_info` request made before a call to `tool`: the reply on
// success, else the message the call fails with.
Result<Json> judge_compatibility(std::string_view tool, Result<Json> outcome);

// What the background inspection reply R needs from the toolbar.
struct ToolbarFallback {  // NOLINT(bugprone-exception-escape): Json moves do not throw
  Json answer;                         // R without tabId and targetUrl
  std::vector<std::size_t> positions;  // items of R's extensions with status "no_receiver"
  Json arguments;  // the toolbar request's args (meaningful when positions is not empty)
};

// Builds the fallback from the call's arguments and the background reply (an object).
ToolbarFallback plan_toolbar_fallback(const Json& call_arguments, Json background);

// Folds the toolbar request's outcome into the answer: a failure becomes `toolbarError` of every
// fallback item; a reply listing exactly as many extensions replaces them in order; anything else
// leaves the answer as it is.
void merge_toolbar_outcome(ToolbarFallback& fallback, const Result<Json>& outcome);

}  // namespace quorvane
