#include "popups/popup_search.h"

#include <algorithm>

#include "popups/unicode_text.h"

namespace quorvane {
namespace {

bool is_text_control(ControlType type) {
  return type == ControlType::kButton || type == ControlType::kHyperlink ||
         type == ControlType::kText;
}

// The element's line, or "" when the element gives none.
Result<std::string> text_line(Desktop& desktop, ElementId element) {
  auto type = desktop.control_type(element);
  if (!type.ok()) return std::move(type).error();
  if (!is_text_control(*type)) return std::string();
  auto offscreen = desktop.is_offscreen(element);
  if (!offscreen.ok()) return std::move(offscreen).error();
  if (*offscreen) return std::string();
  auto password = desktop.is_password(element);
  if (!password.ok()) return std::move(password).error();
  if (*password) return std::string();
  const std::string name = name_or_empty(desktop, element);
  return std::string(truncate_code_points(trim_white_space(name), kMaxLineCodePoints));
}

bool is_labelled_button(Desktop& desktop, ElementId element, std::string_view label) {
  auto type = desktop.control_type(element);
  return type.ok() && *type == ControlType::kButton && name_or_empty(desktop, element) == label;
}

// One pass over the popup: the single button with the label, or nullopt.
Result<MaybeElement> single_labelled_button(const PopupJob& job, ElementId popup,
                                            std::string_view label) {
  auto elements = find_descendants(job, popup, std::nullopt);
  if (!elements.ok()) return std::move(elements).error();
  MaybeElement candidate;
  for (ElementRef& element : *elements) {
    if (!is_labelled_button(job.desktop, element.get(), label)) continue;
    if (candidate) return MaybeElement();
    candidate = std::move(element);
  }
  return candidate;
}

bool has_settled(const TextLines& lines, const std::optional<std::string>& wait_for_text) {
  if (lines.empty()) return false;
  if (!wait_for_text) return true;
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(*wait_for_text) != std::string::npos;
  });
}

}  // namespace

Error timeout_error() { return make_error(ErrorKind::kTimeout, std::string(kTimeoutMessage)); }

bool budget_spent(const PopupJob& job, Clock::Instant start, std::chrono::milliseconds budget) {
  return job.clock.now() - start >= budget;
}

std::string name_or_empty(Desktop& desktop, ElementId element) {
  auto name = desktop.name(element);
  return name.ok() ? std::move(name).value() : std::string();
}

Result<ElementRefs> find_descendants(const PopupJob& job, ElementId element,
                                     std::optional<std::string_view> class_name) {
  auto ids = job.desktop.find_descendants(element, class_name);
  if (!ids.ok()) return std::move(ids).error();
  ElementRefs elements;
  elements.reserve(ids->size());
  for (ElementId id : *ids) elements.emplace_back(job.desktop, id);
  if (elements.size() > kMaxSearchElements) elements.resize(kMaxSearchElements);
  return elements;
}

Result<TextLines> collect_popup_text(const PopupJob& job, ElementId popup) {
  auto elements = find_descendants(job, popup, std::nullopt);
  if (!elements.ok()) return std::move(elements).error();
  TextLines lines;
  for (const ElementRef& element : *elements) {
    auto line = text_line(job.desktop, element.get());
    if (!line.ok()) return std::move(line).error();
    if (line->empty() || std::find(lines.begin(), lines.end(), *line) != lines.end()) continue;
    lines.push_back(std::move(line).value());
    if (lines.size() == kMaxTextLines) break;
  }
  return lines;
}

Result<ElementRef> find_action_button(const PopupJob& job, ElementId popup,
                                      std::string_view label) {
  const Clock::Instant start = job.clock.now();
  if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  while (true) {
    auto button = single_labelled_button(job, popup, label);
    if (!button.ok()) return std::move(button).error();
    if (button->has_value()) return std::move(**button);
    if (budget_spent(job, start, kActionButtonBudget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  }
}

Result<TextLines> wait_for_result(const PopupJob& job, ElementId popup,
                                  const std::optional<std::string>& wait_for_text,
                                  TextLines snapshot, bool changed,
                                  std::chrono::milliseconds budget) {
  Clock::Instant last_change = job.clock.now();
  const Clock::Instant start = last_change;
  if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  TextLines previous = std::move(snapshot);
  while (true) {
    auto lines = collect_popup_text(job, popup);
    if (!lines.ok()) return lines;
    if (*lines != previous) {
      previous = std::move(lines).value();
      last_change = job.clock.now();
      changed = true;
    }
    if (changed && has_settled(previous, wait_for_text) &&
        budget_spent(job, last_change, kSettleTime)) {
      return previous;
    }
    if (budget_spent(job, start, budget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  }
}

}  // namespace quorvane
