#include "platform/x11_desktop-linux.h"

#include <cstdlib>

#include "platform/atspi_tree-linux.h"
#include "platform/system.h"
#include "platform/x11_display-linux.h"

namespace quorvane {
namespace {

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

Error not_begun() {
  return make_error(ErrorKind::kOther, "The desktop was used outside a toolbar job.");
}

class X11Desktop final : public Desktop {
 public:
  Status begin_job() override {
    auto x11 = load_x11_library();
    if (!x11.ok()) return std::move(x11).error();
    auto display = X11Display::open(**x11, current_display_environment());
    if (!display.ok()) return std::move(display).error();
    display_ = std::move(display).value();
    return {};
  }

  void end_job() override {
    tree_.reset();
    display_.reset();
  }

  Status create_automation() override {
    if (!display_) return not_begun();
    // libatspi finds its bus through these; with none of them it would have D-Bus start a
    // session bus (and an accessibility bus) for the display, daemons that outlive the job.
    if (!environment_set("AT_SPI_BUS_ADDRESS") && !environment_set("DBUS_SESSION_BUS_ADDRESS") &&
        !display_->announces_accessibility_bus()) {
      return make_error(ErrorKind::kOther, std::string(kNoAccessibilityBus));
    }
    auto atspi = load_atspi_library();
    if (!atspi.ok()) return std::move(atspi).error();
    auto tree = AtspiTree::connect(**atspi);
    if (!tree.ok()) return std::move(tree).error();
    tree_ = std::move(tree).value();
    return {};
  }

  WindowId foreground_window() override { return display_ ? display_->active_window() : 0; }
  WindowId root_owner(WindowId window) override {
    return display_ ? display_->root_owner(window) : 0;
  }
  WindowId window_at(ScreenPoint point) override {
    return display_ ? display_->window_at(point) : 0;
  }
  std::string window_title(WindowId window) override {
    return display_ ? display_->title(window) : std::string();
  }
  ProcessId window_process_id(WindowId window) override {
    return display_ ? display_->process_id(window) : 0;
  }

  ProcessId current_process_id() override { return quorvane::current_process_id(); }
  Result<std::optional<ProcessId>> parent_process_id(ProcessId pid) override {
    return quorvane::parent_process_id(pid);
  }

  Result<ElementId> root_element(WindowId window) override {
    if (!tree_ || !display_) return not_begun();
    return tree_->window_frame(display_->process_id(window), display_->rect(window));
  }
  void release(ElementId element) override {
    if (tree_) tree_->release(element);
  }
  Result<std::vector<ElementId>> find_descendants(
      ElementId element, std::optional<std::string_view> class_name) override {
    if (!tree_) return not_begun();
    return tree_->find_descendants(element, class_name);
  }
  Result<ControlType> control_type(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->control_type(element);
  }
  Result<std::string> name(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->name(element);
  }
  Result<std::string> class_name(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->class_name(element);
  }
  Result<bool> is_enabled(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->has_state(element, ATSPI_STATE_ENABLED);
  }
  // Views that are hidden stay in the tree with 0x0 extents: "not showing" is off screen.
  Result<bool> is_offscreen(ElementId element) override {
    if (!tree_) return not_begun();
    auto showing = tree_->has_state(element, ATSPI_STATE_SHOWING);
    if (!showing.ok()) return showing;
    return !*showing;
  }
  Result<bool> is_password(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->is_password(element);
  }
  // AT-SPI offers no clickable point; the driver presses the centre of the extents.
  Result<std::optional<ScreenPoint>> clickable_point(ElementId) override {
    return std::optional<ScreenPoint>();
  }
  Result<ScreenRect> bounding_rectangle(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->extents(element);
  }
  Result<bool> scroll_into_view(ElementId element) override {
    if (!tree_) return not_begun();
    return tree_->scroll_into_view(element);
  }

  Result<ScreenPoint> cursor_position() override {
    if (!display_) return not_begun();
    return display_->pointer();
  }
  Status set_cursor_position(ScreenPoint point) override {
    if (!display_) return not_begun();
    return display_->move_pointer(point);
  }
  bool left_button_down() override { return display_ && display_->left_button_down(); }
  unsigned send_left_click() override { return display_ ? display_->left_click() : 0; }
  unsigned send_escape() override { return display_ ? display_->escape() : 0; }
  // Chrome shows a popup 0.4-0.9 s after the press on a busy machine, and one search of its
  // window over AT-SPI takes 0.1-1 s there: 1.2 s can end the wait before the search that would
  // have found the popup.
  std::optional<std::chrono::milliseconds> popup_wait() const override {
    return std::chrono::milliseconds(3000);
  }

 private:
  // The display is opened by begin_job; the tree by create_automation. The tree goes first.
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<AtspiTree> tree_;
};

}  // namespace

std::unique_ptr<Desktop> make_x11_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace quorvane
