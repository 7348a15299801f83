// An in-memory desktop for tests of the popup driver: windows with titles, owners, processes and
// screen rectangles; an accessibility tree with class names, control types, names, flags, points
// and rectangles; a mouse pointer and button; and a log of every input sent. Behaviour over time
// is scripted with actions that run once the simulated clock reaches their time, with click and
// Escape handlers, and with a hook that sees every call by name. Single-threaded; instant.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "popups/simulated_clock.h"

namespace quorvane {

struct SimulatedWindow {
  std::string title{};
  WindowId owner = 0;
  ProcessId process = 0;
  ScreenRect rect{-100000, -100000, 100000, 100000};
};

struct SimulatedElement {
  std::string class_name{};
  ControlType type = ControlType::kOther;
  std::string name{};
  bool present = true;  // an absent element and everything below it are not found
  bool enabled = true;
  bool offscreen = false;
  bool password = false;
  std::optional<ScreenPoint> clickable_point{};
  std::optional<ScreenRect> rect{};  // nullopt: a distinct 20 x 20 square is assigned
  enum class Scroll { kNone, kScrolls, kFails } scroll = Scroll::kNone;
  std::set<std::string> failing_calls{};  // Desktop method names that fail for this element
  std::function<void()> on_click{};
  ElementId parent = 0;
  int scrolled = 0;  // how often scroll_into_view scrolled it
};

struct SimulatedInput {
  enum class Kind { kClick, kEscape } kind;
  ScreenPoint pointer;
  std::chrono::milliseconds time;
  ElementId target = 0;  // the clicked element, 0 for none or for Escape
  bool operator==(const SimulatedInput&) const = default;
};

// The error that every scripted failure returns.
Error simulated_failure();

class SimulatedDesktop final : public Desktop {
 public:
  explicit SimulatedDesktop(SimulatedClock& clock) : clock_(clock) {}

  // --- Scripting -------------------------------------------------------------------------------
  WindowId add_window(SimulatedWindow window);  // on top of the earlier ones; its root element too
  SimulatedWindow& window(WindowId id) { return windows_.at(id); }
  ElementId root_of(WindowId id) const { return window_roots_.at(id); }
  void set_foreground(WindowId id) { foreground_ = id; }
  void add_process(ProcessId pid, ProcessId parent) { parents_[pid] = parent; }
  void set_current_process(ProcessId pid) { current_process_ = pid; }

  ElementId add_element(ElementId parent, SimulatedElement element);
  SimulatedElement& element(ElementId id) { return elements_.at(id); }

  // Runs `action` once the clock reaches `time` (measured from the clock's start).
  void at(std::chrono::milliseconds time, std::function<void()> action);
  // Runs `action` `delay` from now (a delay of 0 runs it at once).
  void after(std::chrono::milliseconds delay, std::function<void()> action);

  // Sees every Desktop call by method name before the call works.
  std::function<void(std::string_view call)> on_call;
  std::function<void()> on_escape;
  // Desktop-level methods that fail (begin_job, create_automation, root_element,
  // parent_process_id, cursor_position, set_cursor_position, find_descendants).
  std::set<std::string> failing_calls;

  ScreenPoint pointer{500, 500};
  // Like a pointer confined by another program: a move lands on the nearest point inside (right
  // and bottom exclusive) and still reports success.
  std::optional<ScreenRect> pointer_confined_to;
  bool left_button_held = false;
  unsigned click_inserts = 2;  // what send_left_click reports; below 2 means refused, not sent
  std::optional<std::chrono::milliseconds> popup_wait_override;  // what popup_wait() reports

  // --- Observation -----------------------------------------------------------------------------
  const std::vector<SimulatedInput>& inputs() const { return inputs_; }
  const std::vector<ScreenPoint>& pointer_moves() const { return pointer_moves_; }
  int call_count(std::string_view call) const;
  int jobs_begun = 0;
  int jobs_ended = 0;
  // Element references handed out and not yet released, and releases of references not held.
  int held_references() const;
  int bad_releases = 0;
  int held_at_end_job = 0;  // references still held when end_job() was called

  // --- Desktop ---------------------------------------------------------------------------------
  std::optional<std::chrono::milliseconds> popup_wait() const override {
    return popup_wait_override;
  }
  Status begin_job() override;
  void end_job() override;
  Status create_automation() override;
  WindowId foreground_window() override;
  WindowId root_owner(WindowId window) override;
  WindowId window_at(ScreenPoint point) override;
  std::string window_title(WindowId window) override;
  ProcessId window_process_id(WindowId window) override;
  ProcessId current_process_id() override;
  Result<std::optional<ProcessId>> parent_process_id(ProcessId pid) override;
  Result<ElementId> root_element(WindowId window) override;
  void release(ElementId element) override;
  Result<std::vector<ElementId>> find_descendants(
      ElementId element, std::optional<std::string_view> class_name) override;
  Result<ControlType> control_type(ElementId element) override;
  Result<std::string> name(ElementId element) override;
  Result<std::string> class_name(ElementId element) override;
  Result<bool> is_enabled(ElementId element) override;
  Result<bool> is_offscreen(ElementId element) override;
  Result<bool> is_password(ElementId element) override;
  Result<std::optional<ScreenPoint>> clickable_point(ElementId element) override;
  Result<ScreenRect> bounding_rectangle(ElementId element) override;
  Result<bool> scroll_into_view(ElementId element) override;
  Result<ScreenPoint> cursor_position() override;
  Status set_cursor_position(ScreenPoint point) override;
  bool left_button_down() override;
  unsigned send_left_click() override;
  unsigned send_escape() override;

 private:
  // Counts and reports the call.
  void enter(const char* call);
  Status check_element(ElementId element, const char* call);
  bool reachable(ElementId element) const;
  ElementId element_under_pointer() const;

  SimulatedClock& clock_;
  std::map<WindowId, SimulatedWindow> windows_;
  std::vector<WindowId> z_order_;  // bottom first
  std::map<WindowId, ElementId> window_roots_;
  std::map<ElementId, SimulatedElement> elements_;
  std::map<ElementId, std::vector<ElementId>> children_;
  std::map<ProcessId, ProcessId> parents_;
  ProcessId current_process_ = 0;
  WindowId foreground_ = 0;
  std::map<std::string, int, std::less<>> calls_;
  std::vector<SimulatedInput> inputs_;
  std::vector<ScreenPoint> pointer_moves_;
  std::map<ElementId, int> references_;
  WindowId next_window_ = 0x100;
  ElementId next_element_ = 1;
};

}  // namespace quorvane
