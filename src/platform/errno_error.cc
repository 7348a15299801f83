#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace quorvane {

Error errno_error(int code, std::string_view context) {
  return Error{ErrorKind::kOs, std::string(context) + ": " + std::strerror(code) + ".", code};
}

}  // namespace quorvane
