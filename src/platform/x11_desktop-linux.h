// The Desktop of an X11 session on Linux: windows, pointer and input through Xlib and XTest,
// Chrome's accessibility tree through AT-SPI. The libraries are loaded and the X display opened
// when a job begins, so a machine without them (or without a display) still runs the connector;
// the job then fails with a sentence saying what is missing.
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace quorvane {

std::unique_ptr<Desktop> make_x11_desktop();

}  // namespace quorvane
