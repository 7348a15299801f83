#include "mcp/uri_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvane {
namespace {

class UriSyntaxTest : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(UriSyntaxTest, FollowsRfc3986) {
  const auto& [text, valid] = GetParam();
  EXPECT_EQ(is_uri(text), valid) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, UriSyntaxTest,
    ::testing::Values(std::pair{"https://example.com/a/b?c=d&e#f", true},
                      std::pair{"http://example.com", true},
                      std::pair{"HTTP://EXAMPLE.COM:8080/", true},
                      std::pair{"mailto:someone@example.com", true},
                      std::pair{"urn:isbn:0451450523", true},
                      std::pair{"file:///tmp/x", true},
                      std::pair{"localhost:3000", true},  // scheme "localhost", path "3000"
                      std::pair{"about:blank", true},
                      std::pair{"a:", true},
                      std::pair{"http://user:pw@host:80/p", true},
                      std::pair{"http://[::1]:8080/", true},
                      std::pair{"http://[2001:db8::7]/c=GB?objectClass?one", true},
                      std::pair{"http://[::ffff:192.0.2.1]/", true},
                      std::pair{"http://[v7.fe80::1]/", true},
                      std::pair{"http://h/%41%2f", true},
                      std::pair{"http://h:/", true},
                      std::pair{"example.com", false},
                      std::pair{"word", false},
                      std::pair{"", false},
                      std::pair{":path", false},
                      std::pair{"1http://x", false},
                      std::pair{"ht tp://x", false},
                      std::pair{"http://exa mple.com", false},
                      std::pair{"http://h/%4", false},
                      std::pair{"http://h/%zz", false},
                      std::pair{"http://[::1/", false},
                      std::pair{"http://[1:2:3:4:5:6:7:8:9]/", false},
                      std::pair{"http://[1::2::3]/", false},
                      std::pair{"http://[::1]x/", false},
                      std::pair{"http://h:port/", false},
                      std::pair{"http://a@b@c/", false},
                      std::pair{"https://example.com/ä", false},
                      std::pair{"http://h/a b", false},
                      std::pair{"http://h/#a#b", false},
                      std::pair{"http://h/<x>", false}));

}  // namespace
}  // namespace quorvane
