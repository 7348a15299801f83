// The few Unicode operations the popup driver needs on UTF-8 text: White_Space trimming, counting
// and cutting by code points, the full lower-case mapping, and UTF-16 to UTF-8 conversion.
// Invalid UTF-8 input is read as U+FFFD, one per bad byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// Decodes the code point at `text[pos]`, advancing `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);

// `text` without White_Space code points at both ends.
std::string_view trim_white_space(std::string_view text);

std::size_t count_code_points(std::string_view text);

// The first `limit` code points of `text`.
std::string_view truncate_code_points(std::string_view text, std::size_t limit);

// The full Unicode lower-case mapping without locale tailoring: the simple mapping of each code
// point, with U+0130 becoming U+0069 U+0307 and a capital sigma at the end of a word becoming
// the final small sigma.
std::string to_lower_full(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace quorvane
