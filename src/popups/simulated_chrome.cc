#include "popups/simulated_chrome.h"

namespace quorvane {

SimulatedChrome::SimulatedChrome(SimulatedDesktop& desktop_, std::string window_title)
    : desktop(desktop_) {
  desktop.add_process(kSystemProcess, 0);
  desktop.add_process(kBrowserProcess, kSystemProcess);
  desktop.add_process(kHostProcess, kBrowserProcess);
  desktop.set_current_process(kHostProcess);
  window = desktop.add_window({.title = std::move(window_title), .process = kBrowserProcess});
  desktop.set_foreground(window);
  root = desktop.root_of(window);
  toolbar_button = desktop.add_element(root, {.class_name = "ExtensionsToolbarButton",
                                              .type = ControlType::kButton,
                                              .name = "Extensions",
                                              .on_click = [this] { press_extensions_button(); }});
  menu = desktop.add_element(root, {.class_name = "ExtensionsMenuMainPageView", .present = false});
  desktop.on_escape = [this] { escape(); };
}

SimulatedChrome::Extension SimulatedChrome::add_extension(const std::string& entry_name,
                                                          const std::vector<std::string>& lines,
                                                          std::chrono::milliseconds popup_delay) {
  Extension extension;
  extension.popup = desktop.add_element(root, {.class_name = "ExtensionPopup", .present = false});
  const ElementId popup = extension.popup;
  extension.entry = add_menu_item(entry_name);
  desktop.element(extension.entry).on_click = [this, popup, popup_delay] {
    hide(menu);
    desktop.after(popup_delay, [this, popup] { show(popup); });
  };
  for (const std::string& line : lines) add_line(popup, line);
  extensions.push_back(extension);
  return extension;
}

ElementId SimulatedChrome::add_menu_item(const std::string& name, ControlType type) {
  return desktop.add_element(menu,
                             {.class_name = "ExtensionMenuButton", .type = type, .name = name});
}

ElementId SimulatedChrome::add_line(ElementId popup, const std::string& text, ControlType type) {
  return desktop.add_element(popup, {.class_name = "Label", .type = type, .name = text});
}

ElementId SimulatedChrome::add_button(ElementId popup, const std::string& label,
                                      std::function<void()> on_click) {
  return desktop.add_element(popup, {.class_name = "MdTextButton",
                                     .type = ControlType::kButton,
                                     .name = label,
                                     .on_click = std::move(on_click)});
}

void SimulatedChrome::press_extensions_button() {
  ++button_presses;
  if (!menu_delay || button_presses % presses_per_menu != 0) return;
  desktop.after(*menu_delay, [this] { show(menu); });
}

void SimulatedChrome::escape() {
  if (!close_delay) return;
  ElementId target = menu;
  for (const Extension& extension : extensions) {
    if (shown(extension.popup)) target = extension.popup;
  }
  desktop.after(*close_delay, [this, target] { hide(target); });
}

}  // namespace quorvane
