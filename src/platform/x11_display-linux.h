// One connection to the X server for one toolbar job: the windows (active window, owners, titles,
// processes, the window under a point), the pointer, and synthetic input through XTest. Opened by
// begin_job and closed when the job ends; used from the job's thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessible_walk.h"
#include "platform/desktop.h"
#include "platform/desktop_libraries-linux.h"

namespace quorvane {

// Where the X display comes from: DISPLAY and WAYLAND_DISPLAY as the session set them.
struct DisplayEnvironment {
  std::optional<std::string> display;
  std::optional<std::string> wayland_display;
};
DisplayEnvironment current_display_environment();

// The message for a session without a usable X display; nullopt when `environment` names one.
std::optional<std::string> missing_display_message(const DisplayEnvironment& environment);

// Xlib ends the process when the connection to the X server breaks inside a call; `report` runs
// first, on the thread whose call failed, and should end the process itself. Process-wide, for
// every display opened afterwards.
void on_x_connection_lost(void (*report)());

class X11Display {
 public:
  static Result<std::unique_ptr<X11Display>> open(const X11Library& x11,
                                                  const DisplayEnvironment& environment);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  WindowId active_window();
  WindowId root_owner(WindowId window);
  WindowId window_at(ScreenPoint point);
  std::string title(WindowId window);
  ProcessId process_id(WindowId window);
  // The window's area in screen coordinates, nullopt when it cannot be queried.
  std::optional<ScreenRect> rect(WindowId window);
  // Whether the root window names an accessibility bus (the AT_SPI_BUS property that
  // at-spi-bus-launcher sets).
  bool announces_accessibility_bus();

  Result<ScreenPoint> pointer();
  Status move_pointer(ScreenPoint point);
  bool left_button_down();
  unsigned left_click();
  unsigned escape();

 private:
  X11Display(const X11Library& x11, Display* display);

  Atom atom(const char* name);
  // The raw bytes of a property of type `type` (AnyPropertyType for any) and format `format`.
  std::optional<std::vector<unsigned char>> property(Window window, const char* name, Atom type,
                                                     int format);
  std::optional<unsigned long> cardinal(Window window, const char* name, Atom type);
  std::vector<Window> children(Window window);
  Window parent(Window window);
  // The client window (the one carrying WM_STATE) at or below `window`, else `window`.
  Window client_of(Window window);
  Window top_level_of(Window window);

  const X11Library& x11_;
  Display* display_;
  Window root_;
};

}  // namespace quorvane
