#include "main/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace quorvane {
namespace {

const std::string kChannel(40, 'a');
const std::string kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string settings_text(const std::string& channel, const std::string& secret,
                          const std::string& extra = "") {
  return "{\"channel\":\"" + channel + "\",\"secret\":\"" + secret + "\"" + extra + "}";
}

TEST(Settings, AcceptsValidFiles) {
  auto plain = parse_settings(settings_text(kChannel, kSecret));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->channel, kChannel);
  EXPECT_EQ(plain->secret, kSecret);
  EXPECT_TRUE(plain->clients.empty());

  auto extra = parse_settings(settings_text(kChannel, kSecret,
                                            ",\"clients\":[\"codex\",\"claude\"],\"comment\":1"));
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(extra->clients, (std::vector<std::string>{"codex", "claude"}));
}

TEST(Settings, RefusesBadValuesWithTheInstallerMessage) {
  const std::string cases[] = {
      settings_text(std::string(39, 'a'), kSecret),
      settings_text(kChannel + " ", kSecret),
      settings_text(std::string(40, 'A'), kSecret),
      settings_text(kChannel, std::string(64, 'F')),
      settings_text(kChannel, kSecret.substr(1)),
      settings_text(kChannel, kSecret + "0"),
      settings_text(std::string(40, 'g'), kSecret),
  };
  for (const std::string& text : cases) {
    auto s = parse_settings(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error().message, "Invalid connector settings. Run the installer again.");
  }
}

TEST(Settings, ShapeErrorsNeverQuoteTheFile) {
  const std::string cases[] = {
      "{\"channel\":\"" + kChannel + "\"}",
      "{\"secret\":\"" + kSecret + "\"}",
      settings_text(kChannel, kSecret, ",\"clients\":null"),
      settings_text(kChannel, kSecret, ",\"clients\":[1]"),
      settings_text(kChannel, kSecret, ",\"secret\":\"" + kSecret + "\""),
      settings_text(kChannel, kSecret) + " x",
      "\xEF\xBB\xBF" + settings_text(kChannel, kSecret),
      "{\"channel\":\"" + kChannel + "\",\"secret\":\"" + kSecret,
      "[\"" + kSecret + "\"]",
  };
  for (const std::string& text : cases) {
    auto s = parse_settings(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_NE(s.error().message, std::string(kInvalidSettings));
    EXPECT_EQ(s.error().message.find(kSecret.substr(0, 8)), std::string::npos)
        << s.error().message;
  }
}

TEST(Settings, DefaultLocationFollowsTheInstallLayout) {
  struct Case {
    const char* exe;
    const char* settings;
  };
  const Case cases[] = {
      {"/r/versions/1.0.4/chrome-quorvane", "/r/connection.json"},
      {"/r/versions/chrome-quorvane", "/r/versions/connection.json"},
      {"/r/bin/chrome-quorvane", "/r/bin/connection.json"},
      {"/r/Versions/1.0.4/chrome-quorvane", "/r/Versions/1.0.4/connection.json"},
      {"/r/myversions/1.0.4/chrome-quorvane", "/r/myversions/1.0.4/connection.json"},
      {"/chrome-quorvane", "/connection.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings_path_for(c.exe), std::filesystem::path(c.settings)) << c.exe;
  }
}

TEST(Settings, LoadsFromFilesAndReportsReadFailures) {
  auto dir = std::filesystem::temp_directory_path() / ("quorvane-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "connection.json") << settings_text(kChannel, kSecret);
  EXPECT_TRUE(load_settings(dir / "connection.json").ok());

  auto missing = load_settings(dir / "absent.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kOs);
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos);
  auto directory = load_settings(dir);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind, ErrorKind::kOs);
  std::filesystem::remove_all(dir);
}

TEST(Settings, PipeNameCarriesTheChannel) {
  EXPECT_EQ(pipe_name(kChannel), "\\\\.\\pipe\\pellucid-link-" + kChannel);
  EXPECT_EQ(pipe_name(kChannel).size(), 63u);
}

}  // namespace
}  // namespace quorvane
