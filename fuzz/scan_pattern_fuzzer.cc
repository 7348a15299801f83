// Schema patterns decided by one scan answer exactly as RE2 does, and the scan never takes a
// pattern RE2 reads differently.
//
// Input: [selector] then either a text (selector < 128: the pattern is one of the catalog's
// recognised patterns or another of the recognised forms) or a pattern, a NUL byte and a text.
#include <re2/re2.h>

#include <string>

#include "fuzz_support.h"
#include "mcp/scan_pattern.h"

namespace {

constexpr std::string_view kPatterns[] = {
    R"(^[A-Za-z0-9+/]*={0,2}$)", R"(^[^/\\\\]+$)", R"(^[^a]+a{0,2}$)", R"(^\S*$)",
    R"(^[\d\s]*-{0,1}$)",        R"(^[^\D]+$)",    R"(^[a-c-e]*$)",     R"(^[^\r\v\f]*\n{0,2}$)"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint8_t selector = fuzz::take_byte(input);
  std::string_view pattern;
  std::string_view text = input;
  if (selector < 128) {
    pattern = kPatterns[selector % std::size(kPatterns)];
  } else {
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    pattern = input.substr(0, nul);
    text = input.substr(nul + 1);
  }
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  RE2 re2(std::string(pattern), options);
  if (!re2.ok()) return 0;
  auto scan = ScanPattern::recognise(pattern);
  if (!scan) return 0;
  ScanPattern::Answer answer = scan->match(text);
  if (answer == ScanPattern::Answer::kUndecided) return 0;
  FUZZ_CHECK((answer == ScanPattern::Answer::kMatch) ==
             RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re2));
  return 0;
}
