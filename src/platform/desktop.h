// Everything the toolbar popup driver needs from the user's desktop, and nothing more: the
// foreground window and its owners, window titles and processes, the accessibility tree of a
// window, the mouse pointer, and two kinds of synthetic input (one left click, one Escape).
//
// Implementations: the Windows backend (UI Automation, window and input functions), the simulated
// desktop of the tests (src/popups/simulated_desktop.h), and later ones for other systems.
//
// Contract: one job at a time uses a Desktop, from one thread, between begin_job() and end_job().
// Windows are plain handles. Every ElementId that root_element() or find_descendants() returns is
// one reference that the caller owns and gives back exactly once with release() (on Windows: a
// COM reference); ElementRef in src/popups does that. Calls that can fail return an error in the
// form of platform/hresult_error.h. Coordinates are physical screen pixels.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/error.h"

namespace quorvane {

using WindowId = std::uint64_t;  // 0 is "no window"
using ElementId = std::uint64_t;
using ProcessId = std::uint32_t;

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

enum class ControlType { kButton, kHyperlink, kText, kOther };

// What a search returns at most: longer results are cut to their first elements.
inline constexpr std::size_t kMaxSearchElements = 2048;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The job's lifetime on this thread (on Windows: joining the multithreaded COM apartment).
  // end_job() is called exactly once after every successful begin_job(), on every exit path.
  virtual Status begin_job() = 0;
  virtual void end_job() = 0;
  // Creates the accessibility service (on Windows: the UI Automation object); called once per job
  // after the start check, before any element call. end_job() releases it, after the caller has
  // released every element.
  virtual Status create_automation() = 0;

  // Windows. A window that cannot be queried has the empty title and process id 0.
  virtual WindowId foreground_window() = 0;
  virtual WindowId root_owner(WindowId window) = 0;
  virtual WindowId window_at(ScreenPoint point) = 0;
  // The title as UTF-8, cut after 2047 UTF-16 units on Windows.
  virtual std::string window_title(WindowId window) = 0;
  virtual ProcessId window_process_id(WindowId window) = 0;

  // Processes: the parent of `pid`, nullopt when the process is unknown.
  virtual ProcessId current_process_id() = 0;
  virtual Result<std::optional<ProcessId>> parent_process_id(ProcessId pid) = 0;

  // The accessibility tree.
  virtual Result<ElementId> root_element(WindowId window) = 0;
  virtual void release(ElementId element) = 0;
  // Descendants of `element` in tree order, all of them or those of one class name; at most
  // kMaxSearchElements. An element that cannot be fetched is left out.
  virtual Result<std::vector<ElementId>> find_descendants(
      ElementId element, std::optional<std::string_view> class_name) = 0;
  virtual Result<ControlType> control_type(ElementId element) = 0;
  virtual Result<std::string> name(ElementId element) = 0;
  virtual Result<std::string> class_name(ElementId element) = 0;
  virtual Result<bool> is_enabled(ElementId element) = 0;
  virtual Result<bool> is_offscreen(ElementId element) = 0;
  virtual Result<bool> is_password(ElementId element) = 0;
  // nullopt when the element reports no clickable point.
  virtual Result<std::optional<ScreenPoint>> clickable_point(ElementId element) = 0;
  virtual Result<ScreenRect> bounding_rectangle(ElementId element) = 0;
  // Scrolls the element into view: false when it offers no way to scroll (or asking for one
  // failed), true when it scrolled, an error when scrolling itself failed.
  virtual Result<bool> scroll_into_view(ElementId element) = 0;

  // The mouse pointer and input.
  virtual Result<ScreenPoint> cursor_position() = 0;
  virtual Status set_cursor_position(ScreenPoint point) = 0;
  // "Left" is the primary button: the physical right one when the user swapped the buttons.
  virtual bool left_button_down() = 0;
  // Injects a left button press and release where the pointer is; returns the number of input
  // events the system inserted (2 when accepted).
  virtual unsigned send_left_click() = 0;
  // Injects an Escape key press and release; returns the number of inserted events.
  virtual unsigned send_escape() = 0;

  // How long the driver waits for an extension's popup after pressing its menu entry, when this
  // desktop needs longer than the driver's own wait: a desktop whose tree searches are slow (AT-SPI
  // reads the tree one call per element, and a busy browser answers slowly) fits few searches into
  // a short wait. nullopt: the driver's wait.
  virtual std::optional<std::chrono::milliseconds> popup_wait() const { return std::nullopt; }
};

}  // namespace quorvane
