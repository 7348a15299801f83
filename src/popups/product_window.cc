#include "popups/product_window.h"

#include <algorithm>
#include <string>

namespace quorvane {

bool title_matches_tab(Desktop& desktop, WindowId window, std::string_view tab_title) {
  const std::string title = desktop.window_title(window);
  const std::string_view view = title;
  return view.starts_with(tab_title) && view.substr(tab_title.size()).starts_with(" - ");
}

Result<std::vector<ProcessId>> ancestor_process_ids(Desktop& desktop) {
  std::vector<ProcessId> ancestors;
  ProcessId current = desktop.current_process_id();
  while (ancestors.size() < kMaxAncestors) {
    auto parent = desktop.parent_process_id(current);
    if (!parent.ok()) return std::move(parent).error();
    if (!parent->has_value() || **parent == 0) break;
    ancestors.push_back(**parent);
    current = **parent;
  }
  return ancestors;
}

Result<WindowId> verify_product_window(Desktop& desktop, std::string_view tab_title) {
  const WindowId window = desktop.root_owner(desktop.foreground_window());
  auto ancestors = ancestor_process_ids(desktop);
  if (!ancestors.ok()) return std::move(ancestors).error();
  const ProcessId owner = desktop.window_process_id(window);
  const bool descends = std::find(ancestors->begin(), ancestors->end(), owner) != ancestors->end();
  if (!descends || !title_matches_tab(desktop, window, tab_title)) {
    return make_error(ErrorKind::kInvalidInput, std::string(kNotInForeground));
  }
  return window;
}

Status ensure_foreground(const PopupJob& job) {
  const WindowId window = job.desktop.root_owner(job.desktop.foreground_window());
  if (window != job.chrome_window || !title_matches_tab(job.desktop, window, job.tab_title)) {
    return make_error(ErrorKind::kOther, std::string(kForegroundChanged));
  }
  return {};
}

Status ensure_active(const PopupJob& job) {
  if (job.cancel.load()) return make_error(ErrorKind::kOther, std::string(kPopupRequestCancelled));
  return ensure_foreground(job);
}

}  // namespace quorvane
