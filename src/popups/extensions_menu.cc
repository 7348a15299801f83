#include "popups/extensions_menu.h"

#include <string>

#include "popups/control_activation.h"
#include "popups/popup_search.h"
#include "popups/unicode_text.h"

namespace quorvane {
namespace {

// The first element of the class; the others found are released at once.
Result<MaybeElement> first_of_class(const PopupJob& job, ElementId root,
                                    std::string_view class_name) {
  auto found = find_descendants(job, root, class_name);
  if (!found.ok()) return std::move(found).error();
  if (found->empty()) return MaybeElement();
  return MaybeElement(std::move(found->front()));
}

// One attempt: press the Extensions button, then wait up to kMenuBudget for the menu. The button
// is released when the attempt ends.
Result<ElementRef> press_button_and_wait(const PopupJob& job, ElementId root) {
  auto button = first_of_class(job, root, kExtensionsButtonClass);
  if (!button.ok()) return std::move(button).error();
  if (!button->has_value()) {
    return make_error(ErrorKind::kNotFound, std::string(kExtensionsButtonNotFound));
  }
  if (auto pressed = activate_control(job, (*button)->get()); !pressed.ok()) {
    return std::move(pressed).error();
  }
  const Clock::Instant start = job.clock.now();
  while (true) {
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
    auto menu = find_extensions_menu(job, root);
    if (!menu.ok()) return std::move(menu).error();
    if (menu->has_value()) return std::move(**menu);
    if (budget_spent(job, start, kMenuBudget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
  }
}

bool is_entry_separator(char32_t cp) {
  return cp == U',' || cp == 0xFF0C || cp == U':' || cp == 0xFF1A;
}

}  // namespace

Result<MaybeElement> find_extensions_menu(const PopupJob& job, ElementId root) {
  auto menu = first_of_class(job, root, kExtensionsMenuClass);
  if (!menu.ok() || menu->has_value()) return menu;
  return first_of_class(job, root, kExtensionsMenuOlderClass);
}

Result<MaybeElement> find_extension_popup(const PopupJob& job, ElementId root) {
  return first_of_class(job, root, kExtensionPopupClass);
}

Result<ElementRef> open_extensions_menu(const PopupJob& job, ElementId root) {
  auto first = press_button_and_wait(job, root);
  if (first.ok() || first.error().kind != ErrorKind::kTimeout) return first;

  if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  auto menu = find_extensions_menu(job, root);
  if (!menu.ok()) return std::move(menu).error();
  if (menu->has_value()) return std::move(**menu);

  auto second = press_button_and_wait(job, root);
  if (!second.ok() && second.error().kind == ErrorKind::kTimeout) {
    return make_error(ErrorKind::kTimeout, std::string(kMenuDidNotOpen));
  }
  return second;
}

bool entry_name_matches(Desktop& desktop, ElementId element, std::string_view name) {
  auto type = desktop.control_type(element);
  if (!type.ok() || *type != ControlType::kButton) return false;
  const std::string entry = name_or_empty(desktop, element);
  const std::string_view view = entry;
  if (!view.starts_with(name)) return false;
  if (view.size() == name.size()) return true;
  const std::string_view rest = view.substr(name.size());
  for (std::size_t pos = 0; pos < rest.size();) {
    const char32_t cp = next_code_point(rest, pos);
    if (!is_white_space(cp)) return is_entry_separator(cp);
  }
  return false;
}

}  // namespace quorvane
