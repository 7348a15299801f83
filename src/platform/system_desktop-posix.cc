#include "platform/system_desktop.h"

namespace quorvane {

// No accessibility and input backend exists for POSIX desktops yet.
std::unique_ptr<Desktop> make_system_desktop() { return nullptr; }

}  // namespace quorvane
