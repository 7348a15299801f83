#include "main/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

TEST(CommandLine, ChoosesModesAndSettingsPaths) {
  struct Case {
    std::vector<std::string> args;
    ProcessMode mode;
    std::optional<std::string> path;
  };
  const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
  const Case cases[] = {
      {{"--version"}, ProcessMode::kVersion, std::nullopt},
      {{"--version", "mcp", "x"}, ProcessMode::kVersion, std::nullopt},
      {{"mcp"}, ProcessMode::kMcpServer, std::nullopt},
      {{"mcp", "/tmp/c.json", "ignored"}, ProcessMode::kMcpServer, "/tmp/c.json"},
      {{"native-host"}, ProcessMode::kNativeHost, std::nullopt},
      {{"native-host", "/tmp/c.json"}, ProcessMode::kNativeHost, "/tmp/c.json"},
      // UTF-8 arguments name the same characters on every system (Windows paths are UTF-16).
      {{"mcp", "/tmp/Zo\u00eb \u0141\u00f3d\u017a \u6771\u4eac \U0001F600/c.json"},
       ProcessMode::kMcpServer, "/tmp/Zo\u00eb \u0141\u00f3d\u017a \u6771\u4eac \U0001F600/c.json"},
      {{origin, "--parent-window=0"}, ProcessMode::kNativeHost, std::nullopt},
      {{"chrome-extension://"}, ProcessMode::kNativeHost, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = parse_command_line(c.args);
    ASSERT_TRUE(r.ok()) << c.args[0];
    EXPECT_EQ(r->mode, c.mode) << c.args[0];
    std::optional<std::string> path;
    if (r->settings_path) {
      const std::u8string text = r->settings_path->u8string();
      path.emplace(text.begin(), text.end());
    }
    EXPECT_EQ(path, c.path);
  }
}

TEST(CommandLine, EverythingElseIsTheUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"MCP"},
      {"Native-Host"},
      {"--VERSION"},
      {"mcp "},
      {"chrome-extension:/abc/"},
      {"Chrome-Extension://abc/"},
      {"chrome-extension:/"},
      {""},
  };
  for (const auto& args : cases) {
    auto r = parse_command_line(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidInput);
    EXPECT_EQ(r.error().message,
              "Use mcp, native-host, or --version. Chrome launches its installed host directly.");
  }
}

TEST(CommandLine, VersionLine) { EXPECT_EQ(version_line(), "chrome-quorvane 1.0.4\n"); }

}  // namespace
}  // namespace quorvane
