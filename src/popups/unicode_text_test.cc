#include "popups/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

std::string utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// The reference: ICU's full lower-case mapping in the root locale.
class IcuLower {
 public:
  IcuLower() {
    UErrorCode status = U_ZERO_ERROR;
    map_.reset(ucasemap_open("", 0, &status));
    EXPECT_TRUE(U_SUCCESS(status));
  }
  std::string operator()(const std::string& text) const {
    std::string out(text.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map_.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(length);
    return out;
  }

 private:
  struct Close {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  std::unique_ptr<UCaseMap, Close> map_;
};

// Compares the texts before + c + after for every code point c in one call each way: a space
// (neither cased nor case-ignorable) between them keeps the final-sigma context of one text from
// reaching the next. Only on a difference are the texts compared one by one to name them.
void expect_same_lower_case(const IcuLower& icu, const std::string& before,
                            const std::string& after, char32_t first = 0,
                            char32_t last = 0x10FFFF) {
  std::string joined;
  for (char32_t cp = first; cp <= last; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    joined.append(before);
    append_utf8(joined, cp);
    joined.append(after).append(" ");
  }
  if (to_lower_full(joined) == icu(joined)) return;
  int mismatches = 0;
  for (char32_t cp = first; cp <= last && mismatches < 20; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string text = before + utf8(cp) + after;
    if (to_lower_full(text) != icu(text)) {
      ++mismatches;
      ADD_FAILURE() << "differs at U+" << std::hex << static_cast<unsigned>(cp) << ": " << text;
    }
  }
  EXPECT_GT(mismatches, 0);
}

TEST(UnicodeText, LowerCaseEqualsTheFullMappingForEveryCodePoint) {
  expect_same_lower_case(IcuLower(), "", "");
}

// Final sigma depends on the neighbours: every code point is tried before a capital sigma (a
// cased letter?), between a letter and the sigma, and between the sigma and a letter (skipped as
// case-ignorable?). Planes 4 to 13, 15 and 16 hold neither kind and are left out.
TEST(UnicodeText, FinalSigmaFollowsTheFullMappingInEveryContext) {
  const IcuLower icu;
  const std::string sigma = utf8(0x03A3);
  const std::string alpha = utf8(0x0391);
  for (auto [first, last] : {std::pair<char32_t, char32_t>{0, 0x3FFFF}, {0xE0000, 0xEFFFF}}) {
    expect_same_lower_case(icu, "", sigma, first, last);
    expect_same_lower_case(icu, alpha, sigma, first, last);
    expect_same_lower_case(icu, alpha + sigma, alpha, first, last);
  }
}

TEST(UnicodeText, LowerCaseOfWords) {
  const IcuLower icu;
  const std::vector<std::string> words = {
      "ΟΔΟΣ",       "ΟΔΟΣ ΑΘΗΝΩΝ", "Σ",        "ΑΣ.",   "ΑΣ'Α",    "Α'Σ",
      "ΑΣ\xCC\x81", "ΌΣΟΣ, ΟΣΟΣ!", "İSTANBUL", "Notes", "ÀÉÎÕÜ ẞ", "A\xE2\x80\x8B\xCE\xA3",
      "123Σ",       "ΑΣ1",
  };
  for (const std::string& word : words) EXPECT_EQ(to_lower_full(word), icu(word)) << word;
  EXPECT_EQ(to_lower_full("ΟΔΟΣ ΑΘΗΝΩΝ"), "οδο\xCF\x82 αθηνων");
}

TEST(UnicodeText, TrimsWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\n Notes \xE3\x80\x80\xC2\xA0"), "Notes");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a\xE2\x80\x8B"),
            "\xE2\x80\x8B"
            "a\xE2\x80\x8B");
  EXPECT_EQ(trim_white_space(" \xC2\x85 "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_white_space(cp);
  EXPECT_EQ(count, 25);
}

TEST(UnicodeText, CountsAndCutsCodePoints) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(count_code_points(text), 4u);
  EXPECT_EQ(truncate_code_points(text, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(truncate_code_points(text, 9), text);
  EXPECT_EQ(count_code_points("\xFF\xC3"), 2u);
}

TEST(UnicodeText, ConvertsUtf16WithReplacement) {
  EXPECT_EQ(utf16_to_utf8(u"Inbox - Chrome"), "Inbox - Chrome");
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0xD83D, u'b', 0xDE00}),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvane
