#include "popups/popup_driver.h"

#include <optional>
#include <utility>
#include <vector>

#include "popups/control_activation.h"
#include "popups/extensions_menu.h"
#include "popups/name_quoting.h"
#include "popups/unicode_text.h"

namespace quorvane {
namespace {

// Calls Desktop::end_job when the job leaves, on every path after a successful begin_job.
class JobScope {
 public:
  explicit JobScope(Desktop& desktop) : desktop_(desktop) {}
  ~JobScope() { desktop_.end_job(); }
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  Desktop& desktop_;
};

Result<bool> popup_or_menu_open(const PopupJob& job, ElementId root) {
  auto popup = find_extension_popup(job, root);
  if (!popup.ok()) return std::move(popup).error();
  if (popup->has_value()) return true;
  auto menu = find_extensions_menu(job, root);
  if (!menu.ok()) return std::move(menu).error();
  return menu->has_value();
}

// The open menu, or the menu opened with the Extensions button.
Result<ElementRef> extensions_menu(const PopupJob& job, ElementId root) {
  auto menu = find_extensions_menu(job, root);
  if (!menu.ok()) return std::move(menu).error();
  if (menu->has_value()) return std::move(**menu);
  return open_extensions_menu(job, root);
}

// One pass over the menu: the single matching entry, nullopt, or kTwoEntriesMatch.
Result<MaybeElement> matching_entry(const PopupJob& job, ElementId menu, std::string_view name) {
  auto elements = find_descendants(job, menu, std::nullopt);
  if (!elements.ok()) return std::move(elements).error();
  MaybeElement entry;
  for (ElementRef& element : *elements) {
    if (!entry_name_matches(job.desktop, element.get(), name)) continue;
    if (entry) return make_error(ErrorKind::kInvalidData, std::string(kTwoEntriesMatch));
    entry = std::move(element);
  }
  return entry;
}

Result<ElementRef> wait_for_entry(const PopupJob& job, ElementId menu, std::string_view name) {
  const Clock::Instant start = job.clock.now();
  while (true) {
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
    auto entry = matching_entry(job, menu, name);
    if (!entry.ok()) return std::move(entry).error();
    if (entry->has_value()) return std::move(**entry);
    if (budget_spent(job, start, kEntryBudget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
  }
}

Result<ElementRef> find_entry(const PopupJob& job, ElementId menu, std::string_view name) {
  auto entry = wait_for_entry(job, menu, name);
  if (entry.ok()) return entry;
  if (entry.error().kind == ErrorKind::kTimeout) {
    return make_error(ErrorKind::kNotFound, extension_not_found_message(name));
  }
  return with_prefix(kFindingExtensionPrefix, std::move(entry).error());
}

Result<ElementRef> wait_for_popup(const PopupJob& job, ElementId root) {
  const std::chrono::milliseconds budget = job.desktop.popup_wait().value_or(kPopupBudget);
  const Clock::Instant start = job.clock.now();
  while (true) {
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
    auto popup = find_extension_popup(job, root);
    if (!popup.ok()) return std::move(popup).error();
    if (popup->has_value()) return std::move(**popup);
    if (budget_spent(job, start, budget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
  }
}

Status press_action_button(const PopupJob& job, ElementId popup, std::string_view label) {
  auto button = find_action_button(job, popup, label);
  if (!button.ok()) return with_prefix(kFindingButtonPrefix, std::move(button).error());
  return activate_control(job, button->get());
}

Json entry_json(const Extension& extension, const Result<TextLines>& outcome) {
  Json entry = {{"name", extension.name}};
  if (outcome.ok()) {
    entry["text"] = *outcome;
  } else {
    entry["error"] = outcome.error().message;
  }
  return entry;
}

// Steps of the job once the desktop job has begun.
Result<Json> run_begun_job(Desktop& desktop, Clock& clock, const std::vector<Extension>& extensions,
                           const std::string& tab_title, const std::atomic<bool>& cancel) {
  auto window = verify_product_window(desktop, tab_title);
  if (!window.ok()) return std::move(window).error();
  if (auto automation = desktop.create_automation(); !automation.ok()) {
    return std::move(automation).error();
  }
  const PopupJob job{desktop, clock, tab_title, cancel, *window};
  if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  auto root_id = desktop.root_element(job.chrome_window);
  if (!root_id.ok()) return std::move(root_id).error();
  const ElementRef root(desktop, *root_id);

  auto open = popup_or_menu_open(job, root.get());
  if (!open.ok()) return std::move(open).error();
  if (*open) return make_error(ErrorKind::kOther, std::string(kAlreadyOpen));

  Json entries = Json::array();
  for (const Extension& extension : extensions) {
    if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
    const Result<TextLines> outcome = drive_extension(job, root.get(), extension);
    if (auto closed = close_popups(job, root.get()); !closed.ok()) return std::move(closed).error();
    entries.push_back(entry_json(extension, outcome));
  }
  return Json{{"extensions", std::move(entries)}};
}

}  // namespace

std::string extension_not_found_message(std::string_view trimmed_name) {
  return "No extension action called " + quote_name(trimmed_name) +
         " appears in the active Chrome profile.";
}

Result<Json> run_toolbar_job(Desktop& desktop, Clock& clock, const Json& payload,
                             const std::string& tab_title, const std::atomic<bool>& cancel) {
  auto extensions = read_toolbar_request(payload);
  if (!extensions.ok()) return std::move(extensions).error();
  if (auto begun = desktop.begin_job(); !begun.ok()) return std::move(begun).error();
  const JobScope scope(desktop);
  return run_begun_job(desktop, clock, *extensions, tab_title, cancel);
}

Result<TextLines> drive_extension(const PopupJob& job, ElementId root, const Extension& extension) {
  if (auto active = ensure_active(job); !active.ok()) return std::move(active).error();
  auto menu = extensions_menu(job, root);
  if (!menu.ok()) return std::move(menu).error();

  const std::string_view name = trim_white_space(extension.name);
  auto entry = find_entry(job, menu->get(), name);
  if (!entry.ok()) return std::move(entry).error();
  if (auto pressed = activate_control(job, entry->get()); !pressed.ok()) {
    return std::move(pressed).error();
  }

  auto popup = wait_for_popup(job, root);
  if (!popup.ok()) return with_prefix(kOpeningPopupPrefix, std::move(popup).error());
  auto snapshot = collect_popup_text(job, popup->get());
  if (!snapshot.ok()) return snapshot;
  const bool changed = !extension.action_button.has_value();
  if (extension.action_button) {
    const std::string_view label = trim_white_space(*extension.action_button);
    if (auto pressed = press_action_button(job, popup->get(), label); !pressed.ok()) {
      return std::move(pressed).error();
    }
  }
  auto lines = wait_for_result(job, popup->get(), extension.wait_for_text,
                               std::move(snapshot).value(), changed, result_budget(extension));
  if (!lines.ok()) return with_prefix(kReadingResultPrefix, std::move(lines).error());
  return lines;
}

Status close_popups(const PopupJob& job, ElementId root) {
  if (auto front = ensure_foreground(job); !front.ok()) return front;
  auto open = popup_or_menu_open(job, root);
  if (!open.ok()) return std::move(open).error();
  if (!*open) return {};
  if (auto escaped = press_escape(job); !escaped.ok()) return escaped;
  if (job.cancel.load()) return {};

  const Clock::Instant start = job.clock.now();
  if (auto active = ensure_active(job); !active.ok()) return active;
  while (true) {
    auto still_open = popup_or_menu_open(job, root);
    if (!still_open.ok()) return std::move(still_open).error();
    if (!*still_open) return {};
    if (budget_spent(job, start, kCloseBudget)) return timeout_error();
    job.clock.sleep_for(kPollInterval);
    if (auto active = ensure_active(job); !active.ok()) return active;
  }
}

}  // namespace quorvane
