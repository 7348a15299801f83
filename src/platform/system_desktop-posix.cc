#include "platform/system_desktop.h"

#if defined(QUORVANE_X11_DESKTOP)
#include "platform/x11_desktop-linux.h"
#endif

namespace quorvane {

// Linux builds with the X11 headers drive Chrome through AT-SPI and XTest; other POSIX systems
// have no accessibility and input backend yet.
std::unique_ptr<Desktop> make_system_desktop() {
#if defined(QUORVANE_X11_DESKTOP)
  return make_x11_desktop();
#else
  return nullptr;
#endif
}

}  // namespace quorvane
