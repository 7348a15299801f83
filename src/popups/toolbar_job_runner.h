// The seam between the native host and the toolbar popup driver: one blocking call per toolbar
// inspection, made by the host on a worker thread reserved for blocking work. The popup side owns
// it, so the host depends on it and never the other way round.
//
// `payload` is the "result" object of the extension's response (it carries "extensions"),
// `tab_title` its "tabTitle". The runner must read `cancel` between its steps and return promptly
// once it is true; the host keeps `cancel` alive until the runner has returned. It returns the
// job's result object, or an error whose message the host sends to the agent as "error".
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

using ToolbarJobRunner = std::function<Result<Json>(
    const Json& payload, const std::string& tab_title, const std::atomic<bool>& cancel)>;

}  // namespace quorvane
