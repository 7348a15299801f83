#include "platform/system_desktop.h"

namespace quorvane {

std::unique_ptr<Desktop> make_system_desktop() { return nullptr; }

}  // namespace quorvane
