#include "mcp/tool_result.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct ShapeCase {
  const char* tool;
  Result<Json> reply;
  const char* expected;  // compact JSON of the whole tool result
};

Result<Json> value(const char* text) { return *parse_json(text); }

TEST(ShapeReply, Table) {
  const ShapeCase cases[] = {
      {"click", make_error(ErrorKind::kOther, "Chrome did not respond in time."),
       R"({"content":[{"text":"Chrome did not respond in time.","type":"text"}],"isError":true})"},
      {"list_tabs", value(R"({"tabs":[{"id":3,"b":1}]})"),
       R"({"content":[{"text":"{\"tabs\":[{\"b\":1,\"id\":3}]}","type":"text"}],"isError":false})"},
      {"list_tabs", value(R"("ok")"),
       R"({"content":[{"text":"\"ok\"","type":"text"}],"isError":false})"},
      {"list_tabs", value("null"),
       R"({"content":[{"text":"null","type":"text"}],"isError":false})"},
      {"screenshot", value(R"({"jpeg":"QUJD","width":3})"),
       R"({"content":[{"data":"QUJD","mimeType":"image/jpeg","type":"image"}],"isError":false})"},
      {"screenshot", value(R"({"jpeg":""})"),
       R"({"content":[{"data":"","mimeType":"image/jpeg","type":"image"}],"isError":false})"},
      {"screenshot", value(R"({"jpeg":null})"),
       R"({"content":[{"text":"Chrome returned no screenshot.","type":"text"}],"isError":true})"},
      {"screenshot", value(R"("QUJD")"),
       R"({"content":[{"text":"Chrome returned no screenshot.","type":"text"}],"isError":true})"},
      {"run_steps", value(R"({"completed":1,"error":"Step 2 failed."})"),
       R"({"content":[{"text":"{\"completed\":1,\"error\":\"Step 2 failed.\"}","type":"text"}],"isError":true})"},
      {"run_saved_steps", value(R"({"error":null})"),
       R"({"content":[{"text":"{\"error\":null}","type":"text"}],"isError":true})"},
      {"run_steps", value(R"({"completed":2})"),
       R"({"content":[{"text":"{\"completed\":2}","type":"text"}],"isError":false})"},
      {"snapshot", value(R"({"error":"x"})"),
       R"({"content":[{"text":"{\"error\":\"x\"}","type":"text"}],"isError":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(shape_reply(c.tool, c.reply).to_json()), c.expected) << c.tool;
  }
}

}  // namespace
}  // namespace quorvane
