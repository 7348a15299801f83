#include "mcp/json_rpc.h"

#include <gtest/gtest.h>

namespace quorvane::json_rpc {
namespace {

// A result given as text makes the same line as the result given as a value, for ids of every
// kind a request may carry.
TEST(JsonRpc, ResultLineFromTextEqualsResultLine) {
  const Json ids[] = {1,
                      0,
                      -7,
                      Json(9007199254740993LL),
                      Json(18446744073709551615ULL),
                      "",
                      "abc",
                      "a\"b\\c\n",
                      "caf\xC3\xA9",
                      "\xE2\x80\xA8",
                      nullptr};
  const Json result = {{"tools", Json::array({Json{{"name", "t"}}})}, {"ttlMs", 0}};
  for (const Json& id : ids) {
    EXPECT_EQ(result_line_from_text(id, to_json_text(result)), result_line(id, result))
        << to_json_text(id);
  }
}

}  // namespace
}  // namespace quorvane::json_rpc
