// UTF-8 <-> UTF-16 for the Windows platform files, whose system calls speak UTF-16. Invalid input
// never fails: an unpaired surrogate or a bad UTF-8 byte becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

std::string wide_to_utf8(std::wstring_view text);
std::wstring utf8_to_wide(std::string_view text);

}  // namespace quorvane
