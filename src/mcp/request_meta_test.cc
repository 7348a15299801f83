#include "mcp/request_meta.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

Json params(std::string_view text) { return *parse_json(text); }

TEST(RequestMeta, OnlyAProtocolVersionMemberMakesARequestStateless) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"(null)", false},
      {R"({})", false},
      {R"({"_meta":{}})", false},
      {R"({"_meta":[1]})", false},
      {R"({"_meta":{"progressToken":1,"io.modelcontextprotocol/clientCapabilities":{}}})", false},
      {R"({"io.modelcontextprotocol/protocolVersion":"2026-07-28"})", false},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})", true},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":null}})", true},
  };
  for (auto [text, stateless] : cases) EXPECT_EQ(names_protocol_version(params(text)), stateless) << text;
}

TEST(RequestMeta, ReadsTheVersionAndTheClientName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"io.modelcontextprotocol/clientInfo":{"name":"Claude Code","version":"2.1"}})",
       "Claude Code"},
      {R"({})", ""},
      {R"({"io.modelcontextprotocol/clientInfo":{"version":"1"}})", ""},
      {R"({"io.modelcontextprotocol/clientInfo":{"name":7}})", ""},
      {R"({"io.modelcontextprotocol/clientInfo":"codex"})", ""},
  };
  for (auto [extra, name] : cases) {
    Json p = params(
        R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"elicitation":{}}}})");
    p["_meta"].update(params(extra));
    auto meta = read_request_meta(p);
    ASSERT_TRUE(std::holds_alternative<RequestMeta>(meta)) << extra;
    EXPECT_EQ(std::get<RequestMeta>(meta).protocol_version, "2026-07-28");
    EXPECT_EQ(std::get<RequestMeta>(meta).client_name, name) << extra;
  }
}

TEST(RequestMeta, RefusesMalformedFieldsAndUnservedVersions) {
  struct Case {
    std::string_view params;
    int code;
    std::string_view data;  // compact JSON, empty for none
  };
  const Case cases[] = {
      {R"({})", json_rpc::kInvalidParams, ""},
      {R"({"_meta":{"io.modelcontextprotocol/clientCapabilities":{}}})", json_rpc::kInvalidParams,
       ""},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":20260728,"io.modelcontextprotocol/clientCapabilities":{}}})",
       json_rpc::kInvalidParams, ""},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})",
       json_rpc::kInvalidParams, ""},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":null}})",
       json_rpc::kInvalidParams, ""},
      // The version is judged before the rest of the fields.
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2027-01-01"}})",
       json_rpc::kUnsupportedProtocolVersion,
       R"({"requested":"2027-01-01","supported":["2026-07-28"]})"},
      // Handshake versions are reached through initialize only.
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25","io.modelcontextprotocol/clientCapabilities":{}}})",
       json_rpc::kUnsupportedProtocolVersion,
       R"({"requested":"2025-11-25","supported":["2026-07-28"]})"},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28 ","io.modelcontextprotocol/clientCapabilities":{}}})",
       json_rpc::kUnsupportedProtocolVersion,
       R"({"requested":"2026-07-28 ","supported":["2026-07-28"]})"},
  };
  for (const Case& c : cases) {
    auto meta = read_request_meta(params(c.params));
    ASSERT_TRUE(std::holds_alternative<json_rpc::Refusal>(meta)) << c.params;
    const auto& refusal = std::get<json_rpc::Refusal>(meta);
    EXPECT_EQ(refusal.code, c.code) << c.params;
    EXPECT_EQ(refusal.data.is_null() ? "" : to_json_text(refusal.data), c.data) << c.params;
    if (c.code == json_rpc::kUnsupportedProtocolVersion) {
      EXPECT_EQ(refusal.message, "Unsupported protocol version: the server supports 2026-07-28.");
    }
  }
}

}  // namespace
}  // namespace quorvane
