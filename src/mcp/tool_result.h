// The answer to `tools/call`: one content item and the isError flag, and how a browser reply is
// shaped into it. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kNoScreenshot = "Chrome returned no screenshot.";
inline constexpr std::string_view kRequestCancelled = "The browser request was cancelled.";

struct ToolResult {
  Json item;  // {"type":"text","text":...} or {"type":"image","data":...,"mimeType":"image/jpeg"}
  bool is_error = false;

  // {"content":[item],"isError":...}
  Json to_json() const;
};

ToolResult text_result(std::string text, bool is_error);

// Shapes the outcome of a call to `tool`: an error becomes its message with isError; a screenshot
// becomes an image item; other values become their compact JSON text (run_steps and
// run_saved_steps replies carrying an `error` member are flagged as errors).
ToolResult shape_reply(std::string_view tool, const Result<Json>& reply);

}  // namespace quorvane
