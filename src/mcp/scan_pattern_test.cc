#include "mcp/scan_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "wire/json_text.h"

namespace quorvane {
namespace {

// Patterns of the recognised forms, among them the catalog's own.
const std::vector<std::string> kRecognised = {
    R"(^[A-Za-z0-9+/]*={0,2}$)",
    R"(^[^/\\\\]+$)",
    R"(^[^/\\]+$)",
    R"(^[a-z]*$)",
    R"(^[a-z]+$)",
    R"(^[a-p]+a{0,3}$)",  // the tail character is also a class member
    R"(^[a-p]*a{0,1}$)",
    R"(^[^a]*a{0,2}$)",
    R"(^[^a]+a{0,2}$)",
    R"(^\d+$)",
    R"(^\w*$)",
    R"(^\s+$)",
    R"(^\D*$)",
    R"(^\W+$)",
    R"(^\S*$)",
    R"(^[\d\s]*-{0,1}$)",
    R"(^[^\d]+$)",
    R"(^[^\D]+$)",
    R"(^[\W_]*$)",
    R"(^[-a]*$)",
    R"(^[a-]+$)",
    R"(^[a-c-e]*$)",
    R"(^[--/]*$)",
    R"(^[\]\[\\\-^]*$)",
    R"(^[a^]+$)",
    R"(^[\n\t]*$)",
    R"(^[^\n]*$)",
    R"(^[^\r\v\f]*\n{0,2}$)",
    R"(^[^ ]+ {0,4}$)",
    R"(^[.$*+?(){}|]*\.{0,1000}$)",
    R"(^[ -~]+\~{0,1}$)",
    R"(^[^!-~]*$)",
    R"(^[^\s]*_{0,9}$)",
};

// Patterns that must stay with RE2, most of them one step from a recognised form.
const std::vector<std::string> kNotRecognised = {
    R"([a-z]*$)",           R"(^[a-z]*)",           R"(^[a-z]$)",           R"(^[a-z]?$)",
    R"(^[a-z]{0,5}$)",      R"(^[a-z]*?$)",         R"(^[a-z]+?$)",         R"(^[a-z]*={0,2}?$)",
    R"(^[a-z]*={1,2}$)",    R"(^[a-z]*={2}$)",      R"(^[a-z]*={0,}$)",     R"(^[a-z]*={0,02}$)",
    R"(^[a-z]*={0,0}$)",    R"(^[a-z]*={00,2}$)",   R"(^[a-z]*={0, 2}$)",   R"(^[a-z]*==$)",
    R"(^[a-z]*=$)",         R"(^[a-z]*.{0,2}$)",    R"(^[a-z]*[=]{0,2}$)",  R"(^[a-z]*$$)",
    R"(^^[a-z]*$)",         R"((?i)^[a-z]*$)",      R"(^(?i)[a-z]*$)",      R"(^([a-z]*)$)",
    R"(^(?:[a-z]*)$)",      R"(^[a-z]*|x$)",        R"(^[]a]*$)",           R"(^[^]a]*$)",
    R"(^[[:alpha:]]*$)",    R"(^[\p{L}]*$)",        R"(^\pL*$)",            R"(^[é]*$)",
    R"(^[^é]*$)",           R"(^[\d-z]*$)",         R"(^[\x41]*$)",         R"(^[\101]*$)",
    R"(^[\0]*$)",           R"(^.*$)",              R"(^\C*$)",             R"(^[a-z]*\z)",
    R"(^[a-z]*\b$)",        R"(^\Q[a]\E*$)",        R"(^[a-z]*é{0,2}$)",    R"(^[a-z]*\d{0,2}$)",
    R"(\A[a-z]*\z)",        R"(^[a-z]*${0,2}$)",    R"(^[a-z]**$)",         R"(^[a-z]*$ )",
    R"( ^[a-z]*$)",         R"(^[a-z]*={0,2}$x)",   R"(^[a-z]*x{0,2}y{0,2}$)", R"(^[a-z]+[0-9]+$)",
    R"(^[a-z]$|^[0-9]*$)",  R"(^[a-z\]*$)",         R"(^\a*$)",             R"(^[\a]*$)",
    R"(^\N*$)",             R"(^[a-z]*\x3d{0,2}$)", R"(^0(?:\.\d+){0,12}$)", R"(^[a-p]{32}$)",
    R"(^[a-z]*={0,1001}$)",
};

RE2::Options utf8_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  return options;
}

// The start of `text` in JSON, malformed bytes shown as U+FFFD.
std::string shown(const std::string& text) {
  std::string start = Json(text.substr(0, 60)).dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.size() > 60 ? start + "..." : start;
}

// Whether `text` is UTF-8, as the JSON writer sees it.
bool is_utf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

// Pieces the texts are made of: class members and non-members of the patterns above, the tail
// characters, new lines, characters of two, three and four bytes, and malformed UTF-8.
const std::vector<std::string> kPieces = {
    "a", "z", "A", "0", "9", "+", "/", "=", "-", "\\", "\n", " ", "\t", "_", ".", "~", "]", "^",
    "\r", "\v", "\f", std::string(1, '\0'), "\x7F", "é", "€", "😀", "\x80", "\xC0\xAF",
    "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xF0\x9F\x98"};

std::string piece_text(const std::vector<std::size_t>& picks) {
  std::string text;
  for (std::size_t pick : picks) text += kPieces[pick];
  return text;
}

// Every text of up to three pieces, random texts of up to 200 pieces, and long ones.
std::vector<std::string> texts() {
  std::vector<std::string> out{""};
  const std::size_t n = kPieces.size();
  for (std::size_t a = 0; a < n; ++a) {
    out.push_back(piece_text({a}));
    for (std::size_t b = 0; b < n; ++b) {
      out.push_back(piece_text({a, b}));
      for (std::size_t c = 0; c < n; ++c) out.push_back(piece_text({a, b, c}));
    }
  }
  std::mt19937 random(14);
  for (int i = 0; i < 3000; ++i) {
    // Mostly one piece repeated, now and then another: long runs with the odd exception.
    std::size_t common = random() % n;
    std::vector<std::size_t> picks(random() % 200);
    for (auto& pick : picks) pick = random() % 8 == 0 ? random() % n : common;
    out.push_back(piece_text(picks));
  }
  std::string base64(160000, 'A');
  for (std::size_t i = 0; i < base64.size(); ++i) base64[i] = "QUJDRGVmZ2hp+/09"[i % 16];
  out.push_back(base64);
  out.push_back(base64 + "=");
  out.push_back(base64 + "==");
  out.push_back(base64 + "===");
  out.push_back(base64.substr(0, 80000) + "==" + base64.substr(80000));
  out.push_back(base64.substr(0, 100000) + "é" + base64.substr(100000));
  out.push_back(base64.substr(0, 100001) + "\x80" + base64.substr(100001));
  out.push_back(std::string(160000, 'a') + "\n");
  out.push_back("\n" + std::string(160000, 'a'));
  std::string wide;
  while (wide.size() < 160000) wide += "aé€😀 ";
  out.push_back(wide);
  out.push_back(wide + "\xF0\x9F\x98");
  return out;
}

TEST(ScanPatternTest, AgreesWithRe2) {
  const std::vector<std::string> all_texts = texts();
  for (const std::string& pattern : kRecognised) {
    RE2 re2(pattern, utf8_options());
    ASSERT_TRUE(re2.ok()) << pattern << ": " << re2.error();
    auto scan = ScanPattern::recognise(pattern);
    ASSERT_TRUE(scan.has_value()) << pattern;
    int disagreements = 0;
    for (const std::string& text : all_texts) {
      ScanPattern::Answer answer = scan->match(text);
      if (answer == ScanPattern::Answer::kUndecided) {
        // Left to RE2 only for text that is not UTF-8, which a JSON string never is.
        EXPECT_FALSE(is_utf8(text)) << pattern << " left " << shown(text) << " undecided";
        continue;
      }
      bool expected = RE2::PartialMatch(text, re2);
      if ((answer == ScanPattern::Answer::kMatch) != expected && ++disagreements <= 5) {
        ADD_FAILURE() << pattern << " on " << shown(text) << " (" << text.size()
                      << " bytes): RE2 says " << expected;
      }
    }
    EXPECT_EQ(disagreements, 0) << pattern;
  }
}

TEST(ScanPatternTest, LeavesOtherPatternsToRe2) {
  for (const std::string& pattern : kNotRecognised) {
    EXPECT_FALSE(ScanPattern::recognise(pattern).has_value()) << pattern;
  }
}

}  // namespace
}  // namespace quorvane
