#include "browser/request_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(SecretCheck, AcceptsOnlyTheExactLowercaseSecret) {
  EXPECT_TRUE(secret_matches(kSecret, kSecret));
  std::string last_differs = kSecret;
  last_differs.back() = '0';
  std::string first_differs = kSecret;
  first_differs.front() = '1';
  std::string non_hex = kSecret;
  non_hex[10] = 'g';
  const std::string refused[] = {
      upper(kSecret), last_differs,  first_differs, kSecret.substr(0, 63), kSecret + "0",
      non_hex,        std::string(), std::string(64, ' ')};
  for (const auto& presented : refused) EXPECT_FALSE(secret_matches(presented, kSecret)) << presented;
}

TEST(SecretCheck, RefusesEverythingWhenTheSettingsSecretIsNot64Bytes) {
  EXPECT_FALSE(secret_matches(kSecret.substr(0, 63), kSecret.substr(0, 63)));
  EXPECT_FALSE(secret_matches(kSecret + "a", kSecret + "a"));
  EXPECT_FALSE(secret_matches(kSecret, kSecret + "a"));
}

TEST(SecretCheck, RefusesAMatchingSecretWithUppercaseLettersInBoth) {
  // The settings are validated elsewhere; the check still requires lowercase digits in requests.
  EXPECT_FALSE(secret_matches(upper(kSecret), upper(kSecret)));
}

TEST(CommandNames, BackgroundInspectionHasTwoNames) {
  EXPECT_EQ(capability_name("inspect_extensions_background"), "inspect_extension_popups");
  EXPECT_EQ(capability_name("inspect_extension_popups"), "inspect_extension_popups");
  EXPECT_EQ(capability_name("screenshot"), "screenshot");
  EXPECT_EQ(extension_command("inspect_extension_popups"), "inspect_extensions_background");
  EXPECT_EQ(extension_command("inspect_extensions_background"), "inspect_extensions_background");
  EXPECT_EQ(extension_command("inspect_toolbar_popups"), "inspect_toolbar_popups");
  EXPECT_TRUE(is_background_command("inspect_extension_popups"));
  EXPECT_FALSE(is_background_command("Inspect_extension_popups"));
}

}  // namespace
}  // namespace quorvane
