#include "platform/accessible_walk.h"

namespace quorvane {

ControlType control_type_of(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton:
      return ControlType::kButton;
    case AccessibleRole::kLink:
      return ControlType::kHyperlink;
    case AccessibleRole::kStatic:
    case AccessibleRole::kLabel:
      return ControlType::kText;
    case AccessibleRole::kPasswordText:
    case AccessibleRole::kDocumentWeb:
    case AccessibleRole::kOther:
      break;
  }
  return ControlType::kOther;
}

bool is_password_role(AccessibleRole role) { return role == AccessibleRole::kPasswordText; }

bool rect_contains(const ScreenRect& rect, ScreenPoint point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

WindowId topmost_window_at(const std::vector<WindowPlace>& bottom_to_top, ScreenPoint point) {
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) {
    if (it->viewable && rect_contains(it->rect, point)) return it->window;
  }
  return 0;
}

}  // namespace quorvane
