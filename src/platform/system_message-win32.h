#pragma once

#include <string>

namespace quorvane {

// Windows only: the system's description of a Win32 error code or HRESULT (FormatMessageW), in
// UTF-8 without its trailing line break; empty when the system has none.
std::string system_message(unsigned long code);

}  // namespace quorvane
