// The desktop of the system this program runs on, for the toolbar popup driver. Each system
// provides it in its own file (system_desktop-<system>.cc).
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace quorvane {

// A desktop for one toolbar job, owned by the caller; nullptr when this system has no desktop
// backend.
std::unique_ptr<Desktop> make_system_desktop();

}  // namespace quorvane
