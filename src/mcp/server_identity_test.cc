#include "mcp/server_identity.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

TEST(ServerIdentity, InstructionsAreOneLineOf1052Bytes) {
  EXPECT_EQ(kInstructions.size(), 1052u);
  EXPECT_EQ(kInstructions.find('\n'), std::string_view::npos);
  EXPECT_TRUE(kInstructions.starts_with("Operate only in the user's selected Chrome space. "));
  EXPECT_TRUE(kInstructions.ends_with("Use run_steps with a final snapshot for related actions."));
}

TEST(ServerIdentity, NegotiationEchoesKnownVersionsAndOtherwiseOffersTheNewest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"}, {"2099-01-01", "2026-07-28"},
      {"", "2026-07-28"},           {"2024-11-5", "2026-07-28"},
  };
  for (auto [requested, expected] : cases) {
    EXPECT_EQ(negotiate_protocol_version(requested), expected) << requested;
  }
}

TEST(ServerIdentity, InitializeResultHasExactlyTheDeclaredMembers) {
  Json result = initialize_result("2025-06-18");
  EXPECT_EQ(to_json_text(result["capabilities"]), R"({"tools":{}})");
  EXPECT_EQ(to_json_text(result["serverInfo"]), R"({"name":"chrome-quorvane","version":"1.0.4"})");
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  EXPECT_EQ(result["instructions"], std::string(kInstructions));
  EXPECT_EQ(result.size(), 4u);
}

TEST(ServerIdentity, DiscoverDescribesTheServerAsInitializeDoes) {
  Json discover = discover_result();
  Json initialize = initialize_result("2025-11-25");
  EXPECT_EQ(discover["capabilities"], initialize["capabilities"]);
  EXPECT_EQ(discover["instructions"], initialize["instructions"]);
  EXPECT_EQ(discover["_meta"]["io.modelcontextprotocol/serverInfo"], initialize["serverInfo"]);
  EXPECT_EQ(to_json_text(discover["supportedVersions"]), R"(["2026-07-28"])");
  EXPECT_EQ(discover["resultType"], "complete");
  EXPECT_EQ(discover["ttlMs"], 0);
  EXPECT_EQ(discover["cacheScope"], "public");
  EXPECT_EQ(discover.size(), 7u);
}

TEST(ServerIdentity, OnlyStatelessRepliesCarryResultTypeAndIdentity) {
  Json tools = Json::array({Json{{"name", "t"}}});
  EXPECT_EQ(to_json_text(tools_list_result(tools, ProtocolEra::kHandshake)),
            R"({"tools":[{"name":"t"}]})");
  EXPECT_EQ(
      to_json_text(tools_list_result(tools, ProtocolEra::kStateless)),
      R"({"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"chrome-quorvane","version":"1.0.4"}},"cacheScope":"public","resultType":"complete","tools":[{"name":"t"}],"ttlMs":0})");
  Json call = Json{{"content", Json::array()}, {"isError", false}};
  EXPECT_EQ(era_result(call, ProtocolEra::kHandshake), call);
  EXPECT_EQ(
      to_json_text(era_result(call, ProtocolEra::kStateless)),
      R"({"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"chrome-quorvane","version":"1.0.4"}},"content":[],"isError":false,"resultType":"complete"})");
}

// The session writes the texts; they must be exactly the compact text of the values, for every
// version a client may ask for (known, unknown, empty, needing escapes) and both eras.
TEST(ServerIdentity, ResultTextsAreTheTextOfTheResultValues) {
  std::vector<std::string_view> requested(kProtocolVersions.begin(), kProtocolVersions.end());
  for (std::string_view other : {"", "2099-01-01", "2024-11-5", "\"quoted\\\"", "caf\xC3\xA9"}) {
    requested.push_back(other);
  }
  for (std::string_view version : requested) {
    EXPECT_EQ(initialize_result_text(version), to_json_text(initialize_result(version))) << version;
  }
  EXPECT_EQ(discover_result_text(), to_json_text(discover_result()));
  const Json tool_lists[] = {
      Json::array(), Json::array({Json{{"name", "t"}, {"inputSchema", {{"type", "object"}}}}})};
  for (const Json& tools : tool_lists) {
    for (ProtocolEra era : {ProtocolEra::kHandshake, ProtocolEra::kStateless}) {
      EXPECT_EQ(tools_list_result_text(to_json_text(tools), era),
                to_json_text(tools_list_result(tools, era)))
          << to_json_text(tools);
    }
  }
}

TEST(ClientKind, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"OpenAI Codex", "codex"},
      {"codex-mcp-client", "codex"},
      {"Claude Code", "claude"},
      {"claude-ai", "claude"},
      {"CLAUDE", "claude"},
      {"gemini-cli", "gemini"},
      {"GEMINI", "gemini"},
      {"Claude and Codex", "codex"},
      {"claude gemini", "claude"},
      {"Cursor", "other"},
      {"", "other"},
      {"\xEF\xBC\xA3\xEF\xBC\xAC\xEF\xBC\xA1\xEF\xBC\xB5\xEF\xBC\xA4\xEF\xBC\xA5",
       "other"},  // full width
      {"cla ude", "other"},
  };
  for (auto [name, kind] : cases) EXPECT_EQ(client_kind(name), kind) << name;
}

}  // namespace
}  // namespace quorvane
