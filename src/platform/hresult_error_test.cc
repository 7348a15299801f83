#include "platform/hresult_error.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(HresultError, DescriptionThenTheCodeInEightUpperCaseDigits) {
  const Error denied = hresult_error(0x80070005, "Access is denied.");
  EXPECT_EQ(denied.message, "Access is denied. (0x80070005)");
  EXPECT_EQ(denied.kind, ErrorKind::kOs);
  EXPECT_EQ(static_cast<std::uint32_t>(denied.code), 0x80070005u);
  EXPECT_EQ(hresult_error(0x8004020A, "").message, "0x8004020A");
  EXPECT_EQ(hresult_error(5, "x").message, "x (0x00000005)");
}

}  // namespace
}  // namespace quorvane
