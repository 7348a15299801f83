#include "wire/uuid.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr const char* kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(Uuid, ParsesTheFourStandardFormsInEitherCase) {
  const char* forms[] = {
      "0f8fad5bd9cb469fa16570867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (const char* form : forms) {
    auto id = Uuid::parse(form);
    ASSERT_TRUE(id) << form;
    EXPECT_EQ(id->to_string(), kCanonical);
  }
}

TEST(Uuid, RefusesOtherTexts) {
  const char* bad[] = {
      "",
      "0f8fad5b-d9cb-469f-a165-70867728950",     // 35 characters
      "0f8fad5b-d9cb-469f-a165-70867728950e0",   // 37
      "0f8fad5bd9cb-469f-a165-70867728950e-",    // hyphens misplaced
      "g f8fad5bd9cb469fa16570867728950e",
      "(0f8fad5b-d9cb-469f-a165-70867728950e)",
      "urn:uuid:0f8fad5bd9cb469fa16570867728950e",
      "0f8fad5bd9cb469fa16570867728950g",
  };
  for (const char* text : bad) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, Version4SetsVersionAndVariant) {
  Uuid::Bytes ones;
  ones.fill(0xFF);
  EXPECT_EQ(Uuid::version4_from(ones).to_string(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  Uuid::Bytes zeros{};
  EXPECT_EQ(Uuid::version4_from(zeros).to_string(), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace quorvane
