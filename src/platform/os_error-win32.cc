#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/system_message-win32.h"
#include "platform/wide_text.h"

namespace quorvane {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = wide_to_utf8({buffer, length});
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The system's description of a Win32 error code (GetLastError).
Error os_error(int code) {
  std::string text = system_message(static_cast<unsigned long>(code));
  if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned long>(code)) + ".";
  return Error{ErrorKind::kOs, std::move(text), code};
}

Error os_error(int code, std::string_view context) {
  Error e = os_error(code);
  e.message = std::string(context) + ": " + e.message;
  return e;
}

}  // namespace quorvane
