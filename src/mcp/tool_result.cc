#include "mcp/tool_result.h"

namespace quorvane {

Json ToolResult::to_json() const {
  return Json{{"content", Json::array({item})}, {"isError", is_error}};
}

ToolResult text_result(std::string text, bool is_error) {
  return ToolResult{Json{{"type", "text"}, {"text", std::move(text)}}, is_error};
}

ToolResult shape_reply(std::string_view tool, const Result<Json>& reply) {
  if (!reply.ok()) return text_result(reply.error().message, true);
  const Json& value = *reply;
  if (tool == "screenshot") {
    if (value.is_object()) {
      auto jpeg = value.find("jpeg");
      if (jpeg != value.end() && jpeg->is_string()) {
        return ToolResult{Json{{"type", "image"}, {"data", *jpeg}, {"mimeType", "image/jpeg"}},
                          false};
      }
    }
    return text_result(std::string(kNoScreenshot), true);
  }
  const bool step_failure = (tool == "run_steps" || tool == "run_saved_steps") &&
                            value.is_object() && value.contains("error");
  return text_result(to_json_text(value), step_failure);
}

}  // namespace quorvane
