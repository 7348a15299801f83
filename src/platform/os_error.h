// Operating-system errors as Error values: the system's description of the error number.
#pragma once

#include <string_view>

#include "wire/error.h"

namespace quorvane {

// The error for `code` (errno on POSIX, GetLastError on Windows): kind kOs, the system's message.
Error os_error(int code);

// The same with a phrase in front, e.g. "Cannot read /x/connection.json: No such file or directory".
Error os_error(int code, std::string_view context);

// An error of the C library (errno, on every system), with the C library's description.
Error errno_error(int code, std::string_view context);

}  // namespace quorvane
