// The pure rules of the Linux desktop backend, kept apart from AT-SPI and Xlib so that they can be
// tested without a desktop: how accessible roles read as control types, how a subtree is walked
// (each object once, web content skipped outside extension popups, at most kMaxSearchElements),
// and where on screen a window lies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/desktop.h"

namespace quorvane {

// The accessible roles the backend tells apart; everything else is kOther.
enum class AccessibleRole {
  kPushButton,
  kLink,
  kStatic,
  kLabel,
  kPasswordText,
  kDocumentWeb,
  kOther,
};

// push button -> button, link -> hyperlink, static text and labels -> text, anything else
// (password fields included: they are edit fields) -> other.
ControlType control_type_of(AccessibleRole role);
bool is_password_role(AccessibleRole role);

// The views class of the popup that hosts an extension's page.
inline constexpr std::string_view kPopupViewClass = "ExtensionPopup";

// What the walk asks about one node. `key` identifies the object behind the node (bubbles are
// reachable from both the application and the window, under the same key).
struct WalkNode {
  std::string key;
  AccessibleRole role = AccessibleRole::kOther;
  std::string view_class;  // empty for web content
};

// The tree as the walk sees it; Node is a handle the caller owns (released by `release`).
template <class Node>
struct WalkSource {
  std::function<std::vector<Node>(const Node&)> children;
  std::function<WalkNode(const Node&)> describe;
  std::function<void(Node&)> release;
};

// Descendants of `root` in tree order (depth first, pre-order), each object once, all of them or
// those whose views class equals `class_name`; at most kMaxSearchElements. The children of a web
// document are walked only inside an extension popup (its document sits right under the popup's
// view, or the walk starts inside it): the page of a tab can hold many thousands of objects and
// is never what the toolbar driver looks for. Nodes not returned are released.
template <class Node>
std::vector<Node> walk_descendants(const WalkSource<Node>& source, const Node& root,
                                   std::optional<std::string_view> class_name) {
  std::vector<Node> found;
  std::unordered_set<std::string> seen;
  struct Frame {
    std::vector<Node> pending;  // reversed: the next child is at the back
    bool inside_popup_page;
    std::string parent_class;
  };
  const WalkNode top = source.describe(root);
  std::vector<Frame> stack;
  auto push_children = [&](const Node& node, bool inside, std::string parent_class) {
    std::vector<Node> children = source.children(node);
    std::reverse(children.begin(), children.end());
    stack.push_back(Frame{std::move(children), inside, std::move(parent_class)});
  };
  push_children(root, top.role == AccessibleRole::kDocumentWeb || top.view_class.empty() ||
                          top.view_class == kPopupViewClass,
                top.view_class);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.pending.empty()) {
      stack.pop_back();
      continue;
    }
    Node node = std::move(frame.pending.back());
    frame.pending.pop_back();
    const WalkNode info = source.describe(node);
    const bool inside = frame.inside_popup_page;
    const std::string parent_class = frame.parent_class;
    if (!seen.insert(info.key).second) {
      source.release(node);
      continue;
    }
    bool descend = true;
    bool inside_child = inside;
    if (info.role == AccessibleRole::kDocumentWeb && !inside) {
      descend = parent_class == kPopupViewClass;
      inside_child = descend;
    }
    if (descend && found.size() < kMaxSearchElements) push_children(node, inside_child, info.view_class);
    const bool wanted = !class_name || info.view_class == *class_name;
    if (wanted && found.size() < kMaxSearchElements) {
      found.push_back(std::move(node));
    } else {
      source.release(node);
    }
    if (found.size() >= kMaxSearchElements) {
      for (Frame& rest : stack) {
        for (Node& left : rest.pending) source.release(left);
      }
      break;
    }
  }
  return found;
}

// A window's place on the screen, for the search of the window under a point.
struct WindowPlace {
  WindowId window = 0;
  ScreenRect rect;
  bool viewable = false;
};

// Whether `point` lies inside `rect` (left and top inclusive, right and bottom exclusive).
bool rect_contains(const ScreenRect& rect, ScreenPoint point);

// The topmost viewable window containing `point`, from windows listed bottom to top; 0 when none.
WindowId topmost_window_at(const std::vector<WindowPlace>& bottom_to_top, ScreenPoint point);

}  // namespace quorvane
