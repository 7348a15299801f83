#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace quorvane {

Error os_error(int code) {
  std::string text = std::strerror(code);
  return Error{ErrorKind::kOs, text + ".", code};
}

Error os_error(int code, std::string_view context) {
  Error e = os_error(code);
  e.message = std::string(context) + ": " + e.message;
  return e;
}

}  // namespace quorvane
