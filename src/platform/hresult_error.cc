#include "platform/hresult_error.h"

#include <cstdio>

namespace quorvane {

std::string format_hresult_code(std::uint32_t code) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

Error hresult_error(std::uint32_t code, std::string_view description) {
  std::string message;
  if (description.empty()) {
    message = format_hresult_code(code);
  } else {
    message.append(description).append(" (").append(format_hresult_code(code)).append(")");
  }
  return Error{ErrorKind::kOs, std::move(message), static_cast<int>(code)};
}

}  // namespace quorvane
