#include "popups/simulated_desktop.h"

#include <algorithm>

#include "platform/hresult_error.h"

namespace quorvane {
namespace {

Error element_not_available() { return hresult_error(0x80040201, "The element is not available."); }

bool contains(const ScreenRect& rect, ScreenPoint point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

}  // namespace

Error simulated_failure() { return hresult_error(0x80004005, "Unspecified error"); }

WindowId SimulatedDesktop::add_window(SimulatedWindow window) {
  const WindowId id = next_window_++;
  windows_[id] = std::move(window);
  z_order_.push_back(id);
  window_roots_[id] = add_element(0, SimulatedElement{.class_name = "RootView"});
  return id;
}

ElementId SimulatedDesktop::add_element(ElementId parent, SimulatedElement element) {
  const ElementId id = next_element_++;
  element.parent = parent;
  if (!element.rect) {
    const auto left = static_cast<std::int32_t>(30 * id);
    element.rect = ScreenRect{left, 100, left + 20, 120};
  }
  elements_[id] = std::move(element);
  children_[parent].push_back(id);
  return id;
}

void SimulatedDesktop::at(std::chrono::milliseconds time, std::function<void()> action) {
  clock_.at(time, std::move(action));
}

void SimulatedDesktop::after(std::chrono::milliseconds delay, std::function<void()> action) {
  at(clock_.elapsed() + delay, std::move(action));
}

int SimulatedDesktop::call_count(std::string_view call) const {
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

void SimulatedDesktop::enter(const char* call) {
  ++calls_[call];
  if (on_call) on_call(call);
}

bool SimulatedDesktop::reachable(ElementId element) const {
  while (element != 0) {
    auto it = elements_.find(element);
    if (it == elements_.end() || !it->second.present) return false;
    element = it->second.parent;
  }
  return true;
}

Status SimulatedDesktop::check_element(ElementId element, const char* call) {
  enter(call);
  if (!reachable(element)) return element_not_available();
  if (elements_.at(element).failing_calls.contains(call)) return simulated_failure();
  return {};
}

ElementId SimulatedDesktop::element_under_pointer() const {
  ElementId found = 0;
  for (const auto& [id, element] : elements_) {
    if (!reachable(id)) continue;
    const bool hit = element.clickable_point ? *element.clickable_point == pointer
                                             : contains(*element.rect, pointer);
    if (hit) found = id;
  }
  return found;
}

Status SimulatedDesktop::begin_job() {
  enter("begin_job");
  if (failing_calls.contains("begin_job")) return simulated_failure();
  ++jobs_begun;
  return {};
}

void SimulatedDesktop::end_job() {
  enter("end_job");
  ++jobs_ended;
  held_at_end_job += held_references();
}

Status SimulatedDesktop::create_automation() {
  enter("create_automation");
  if (failing_calls.contains("create_automation")) return simulated_failure();
  return {};
}

WindowId SimulatedDesktop::foreground_window() {
  enter("foreground_window");
  return foreground_;
}

WindowId SimulatedDesktop::root_owner(WindowId window) {
  enter("root_owner");
  while (windows_.contains(window) && windows_.at(window).owner != 0) {
    window = windows_.at(window).owner;
  }
  return window;
}

WindowId SimulatedDesktop::window_at(ScreenPoint point) {
  enter("window_at");
  for (auto it = z_order_.rbegin(); it != z_order_.rend(); ++it) {
    if (contains(windows_.at(*it).rect, point)) return *it;
  }
  return 0;
}

std::string SimulatedDesktop::window_title(WindowId window) {
  enter("window_title");
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.title;
}

ProcessId SimulatedDesktop::window_process_id(WindowId window) {
  enter("window_process_id");
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.process;
}

ProcessId SimulatedDesktop::current_process_id() {
  enter("current_process_id");
  return current_process_;
}

Result<std::optional<ProcessId>> SimulatedDesktop::parent_process_id(ProcessId pid) {
  enter("parent_process_id");
  if (failing_calls.contains("parent_process_id")) return simulated_failure();
  auto it = parents_.find(pid);
  if (it == parents_.end()) return std::optional<ProcessId>();
  return std::optional<ProcessId>(it->second);
}

Result<ElementId> SimulatedDesktop::root_element(WindowId window) {
  enter("root_element");
  if (failing_calls.contains("root_element") || !window_roots_.contains(window)) {
    return simulated_failure();
  }
  ++references_[window_roots_.at(window)];
  return window_roots_.at(window);
}

void SimulatedDesktop::release(ElementId element) {
  enter("release");
  auto it = references_.find(element);
  if (it == references_.end() || it->second == 0) {
    ++bad_releases;
    return;
  }
  --it->second;
}

int SimulatedDesktop::held_references() const {
  int held = 0;
  for (const auto& [element, count] : references_) held += count;
  return held;
}

Result<std::vector<ElementId>> SimulatedDesktop::find_descendants(
    ElementId element, std::optional<std::string_view> class_name) {
  if (auto ok = check_element(element, "find_descendants"); !ok.ok()) return std::move(ok).error();
  if (failing_calls.contains("find_descendants")) return simulated_failure();
  std::vector<ElementId> found;
  std::vector<ElementId> pending(children_[element].rbegin(), children_[element].rend());
  while (!pending.empty() && found.size() < kMaxSearchElements) {
    const ElementId id = pending.back();
    pending.pop_back();
    const SimulatedElement& e = elements_.at(id);
    if (!e.present) continue;
    if (!class_name || e.class_name == *class_name) {
      found.push_back(id);
      ++references_[id];
    }
    const auto& kids = children_[id];
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  return found;
}

Result<ControlType> SimulatedDesktop::control_type(ElementId element) {
  if (auto ok = check_element(element, "control_type"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).type;
}

Result<std::string> SimulatedDesktop::name(ElementId element) {
  if (auto ok = check_element(element, "name"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).name;
}

Result<std::string> SimulatedDesktop::class_name(ElementId element) {
  if (auto ok = check_element(element, "class_name"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).class_name;
}

Result<bool> SimulatedDesktop::is_enabled(ElementId element) {
  if (auto ok = check_element(element, "is_enabled"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).enabled;
}

Result<bool> SimulatedDesktop::is_offscreen(ElementId element) {
  if (auto ok = check_element(element, "is_offscreen"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).offscreen;
}

Result<bool> SimulatedDesktop::is_password(ElementId element) {
  if (auto ok = check_element(element, "is_password"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).password;
}

Result<std::optional<ScreenPoint>> SimulatedDesktop::clickable_point(ElementId element) {
  if (auto ok = check_element(element, "clickable_point"); !ok.ok()) return std::move(ok).error();
  return elements_.at(element).clickable_point;
}

Result<ScreenRect> SimulatedDesktop::bounding_rectangle(ElementId element) {
  if (auto ok = check_element(element, "bounding_rectangle"); !ok.ok())
    return std::move(ok).error();
  return *elements_.at(element).rect;
}

Result<bool> SimulatedDesktop::scroll_into_view(ElementId element) {
  if (auto ok = check_element(element, "scroll_into_view"); !ok.ok()) return std::move(ok).error();
  SimulatedElement& e = elements_.at(element);
  switch (e.scroll) {
    case SimulatedElement::Scroll::kNone:
      return false;
    case SimulatedElement::Scroll::kFails:
      return simulated_failure();
    case SimulatedElement::Scroll::kScrolls:
      break;
  }
  ++e.scrolled;
  e.offscreen = false;
  return true;
}

Result<ScreenPoint> SimulatedDesktop::cursor_position() {
  enter("cursor_position");
  if (failing_calls.contains("cursor_position")) return simulated_failure();
  return pointer;
}

Status SimulatedDesktop::set_cursor_position(ScreenPoint point) {
  enter("set_cursor_position");
  if (failing_calls.contains("set_cursor_position")) return simulated_failure();
  if (pointer_confined_to) {
    const ScreenRect& area = *pointer_confined_to;
    point.x = std::clamp(point.x, area.left, area.right - 1);
    point.y = std::clamp(point.y, area.top, area.bottom - 1);
  }
  pointer = point;
  pointer_moves_.push_back(point);
  return {};
}

bool SimulatedDesktop::left_button_down() {
  enter("left_button_down");
  return left_button_held;
}

unsigned SimulatedDesktop::send_left_click() {
  enter("send_left_click");
  if (click_inserts < 2) return click_inserts;
  const ElementId target = element_under_pointer();
  inputs_.push_back({SimulatedInput::Kind::kClick, pointer, clock_.elapsed(), target});
  if (target != 0 && elements_.at(target).on_click) {
    auto handler = elements_.at(target).on_click;
    handler();
  }
  return click_inserts;
}

unsigned SimulatedDesktop::send_escape() {
  enter("send_escape");
  inputs_.push_back({SimulatedInput::Kind::kEscape, pointer, clock_.elapsed(), 0});
  if (on_escape) on_escape();
  return 2;
}

}  // namespace quorvane
