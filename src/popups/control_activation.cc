#include "popups/control_activation.h"

#include <string>

namespace quorvane {
namespace {

Error failure(std::string_view message) {
  return make_error(ErrorKind::kOther, std::string(message));
}

// Scrolls an off-screen element into view when it can be scrolled; not being scrollable is fine.
Status scroll_if_offscreen(Desktop& desktop, ElementId element) {
  auto offscreen = desktop.is_offscreen(element);
  if (!offscreen.ok()) return std::move(offscreen).error();
  if (!*offscreen) return {};
  auto scrolled = desktop.scroll_into_view(element);
  if (!scrolled.ok()) return std::move(scrolled).error();
  return {};
}

// The reported clickable point, else the centre of the bounding rectangle.
Result<ScreenPoint> target_point(Desktop& desktop, ElementId element) {
  auto clickable = desktop.clickable_point(element);
  if (clickable.ok() && clickable->has_value()) return **clickable;
  auto rect = desktop.bounding_rectangle(element);
  if (!rect.ok()) return std::move(rect).error();
  if (rect->right <= rect->left || rect->bottom <= rect->top) return failure(kControlNotVisible);
  return ScreenPoint{rect->left + (rect->right - rect->left) / 2,
                     rect->top + (rect->bottom - rect->top) / 2};
}

// Puts the pointer back at `saved` unless somebody moved it away from `target` meanwhile.
void restore_pointer(Desktop& desktop, ScreenPoint target, ScreenPoint saved) {
  auto now_at = desktop.cursor_position();
  if (now_at.ok() && *now_at == target) (void)desktop.set_cursor_position(saved);
}

}  // namespace

Status activate_control(const PopupJob& job, ElementId element) {
  Desktop& desktop = job.desktop;
  if (auto active = ensure_active(job); !active.ok()) return active;

  auto enabled = desktop.is_enabled(element);
  if (!enabled.ok()) return std::move(enabled).error();
  if (!*enabled) return failure(kControlDisabled);
  if (auto scrolled = scroll_if_offscreen(desktop, element); !scrolled.ok()) return scrolled;
  auto target = target_point(desktop, element);
  if (!target.ok()) return std::move(target).error();

  if (auto active = ensure_active(job); !active.ok()) return active;
  if (desktop.root_owner(desktop.window_at(*target)) != job.chrome_window) {
    return failure(kControlCovered);
  }
  auto saved = desktop.cursor_position();
  if (!saved.ok()) return std::move(saved).error();
  if (desktop.left_button_down()) return failure(kMouseInUse);
  if (auto moved = desktop.set_cursor_position(*target); !moved.ok()) return moved;
  // The click lands wherever the pointer really is: a pointer confined by another program, or
  // placed in another coordinate space than the control's, would press something else.
  auto placed = desktop.cursor_position();
  if (!placed.ok() || *placed != *target) {
    (void)desktop.set_cursor_position(*saved);
    if (!placed.ok()) return std::move(placed).error();
    return failure(kClickRefused);
  }

  const unsigned inserted = desktop.send_left_click();
  if (inserted == 2) job.clock.sleep_for(kClickPause);
  restore_pointer(desktop, *target, *saved);
  if (inserted != 2) return failure(kClickRefused);
  return {};
}

Status press_escape(const PopupJob& job) {
  if (auto front = ensure_foreground(job); !front.ok()) return front;
  (void)job.desktop.send_escape();
  return {};
}

}  // namespace quorvane
