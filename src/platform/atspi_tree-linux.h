// Chrome's accessibility tree over AT-SPI (libatspi's C API): the frame of one window, searches
// below an element, and the properties the toolbar driver reads. Holds every element it has
// handed out as one GObject reference per ElementId until release(); used from the job's thread
// only, one job at a time (libatspi keeps process-wide state and is not thread-safe).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_libraries-linux.h"

namespace quorvane {

inline constexpr std::string_view kNotOnAccessibilityBus =
    "Chrome is not on the desktop accessibility bus, so its toolbar cannot be read. Turn on "
    "accessibility for the desktop (for example with: gsettings set org.gnome.desktop.interface "
    "toolkit-accessibility true), or start Chrome with ACCESSIBILITY_ENABLED=1 in its "
    "environment; then quit Chrome completely and start it again, because Chrome joins the bus "
    "only when it starts.";

inline constexpr std::string_view kNoAccessibilityBus =
    "The desktop accessibility bus (AT-SPI) could not be reached; toolbar popups need a desktop "
    "session with at-spi2-core running.";

class AtspiTree {
 public:
  // Connects to the accessibility bus (once per process).
  static Result<std::unique_ptr<AtspiTree>> connect(const AtspiLibrary& atspi);
  ~AtspiTree();
  AtspiTree(const AtspiTree&) = delete;
  AtspiTree& operator=(const AtspiTree&) = delete;

  // The frame of the window of process `pid` that lies at `window_rect` (or, failing that, the
  // active one); kNotOnAccessibilityBus when the process has no application on the bus.
  Result<ElementId> window_frame(ProcessId pid, std::optional<ScreenRect> window_rect);
  void release(ElementId element);

  Result<std::vector<ElementId>> find_descendants(ElementId element,
                                                  std::optional<std::string_view> class_name);
  Result<ControlType> control_type(ElementId element);
  Result<std::string> name(ElementId element);
  Result<std::string> class_name(ElementId element);
  Result<bool> has_state(ElementId element, AtspiStateType state);
  Result<bool> is_password(ElementId element);
  Result<ScreenRect> extents(ElementId element);
  Result<bool> scroll_into_view(ElementId element);

 private:
  explicit AtspiTree(const AtspiLibrary& atspi);

  AtspiAccessible* object(ElementId element) const;
  Result<AtspiAccessible*> checked(ElementId element) const;
  ElementId adopt(AtspiAccessible* accessible);  // takes over one reference
  std::vector<AtspiAccessible*> children(AtspiAccessible* accessible);
  std::string view_class(AtspiAccessible* accessible);
  std::optional<ScreenRect> screen_extents(AtspiAccessible* accessible);
  bool state_of(AtspiAccessible* accessible, AtspiStateType state);
  AtspiAccessible* application_of(ProcessId pid);
  Error take_error(GError* error);

  const AtspiLibrary& atspi_;
  std::unordered_map<ElementId, AtspiAccessible*> elements_;
  ElementId next_id_ = 1;
};

}  // namespace quorvane
