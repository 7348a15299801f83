#include "popups/name_quoting.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(NameQuoting, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string name;
    const char* quoted;
  };
  const Case cases[] = {
      {"Notes", R"("Notes")"},
      {R"(Say "hi")", R"("Say \"hi\"")"},
      {R"(C:\x)", R"("C:\\x")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("a\0b", 3), R"("a\u{0}b")"},
      {"\x1B[1m\x7F", R"("\u{1b}[1m\u{7f}")"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", "\"Caf\xC3\xA9 \xE2\x82\xAC\""},
      {"a\xC2\xA0"
       "b\xE2\x80\x8B"
       "c\xE2\x80\xA8",
       R"("a\u{a0}b\u{200b}c\u{2028}")"},
      {"\xEE\x80\x80\xF3\xB0\x80\x80", R"("\u{e000}\u{f0000}")"},
      {"'single'", R"("'single'")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_name(c.name), c.quoted) << c.name;
}

}  // namespace
}  // namespace quorvane
