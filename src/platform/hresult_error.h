// Errors of desktop calls (UI Automation, window and input functions) in one fixed form: the
// system's description of the failure, a space, and the 32-bit code in parentheses as "0x" and
// eight upper-case hexadecimal digits ("Access is denied. (0x80070005)"). Without a description
// the text is the code alone ("0x80070005").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

// "0x" + eight upper-case hexadecimal digits.
std::string format_hresult_code(std::uint32_t code);

// An error of kind kOs whose `code` holds the 32-bit value (as the same bits in an int).
Error hresult_error(std::uint32_t code, std::string_view description);

}  // namespace quorvane
