// A scripted Chrome window on a SimulatedDesktop, for tests of the popup driver: the browser
// process that started this host, its window in front showing the product tab, the Extensions
// toolbar button, the Extensions menu (closed), and extensions with a menu entry and a popup.
//
// Behaviour: a press on the Extensions button opens the menu after menu_delay (or never); a press
// on an entry closes the menu and opens that extension's popup after its delay; Escape closes the
// open popup, or else the menu, after close_delay (or never). Not movable: the scripted handlers
// refer to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "popups/simulated_desktop.h"

namespace quorvane {

class SimulatedChrome {
 public:
  static constexpr ProcessId kSystemProcess = 1;
  static constexpr ProcessId kBrowserProcess = 1000;
  static constexpr ProcessId kHostProcess = 2000;

  struct Extension {
    ElementId entry = 0;
    ElementId popup = 0;
  };

  SimulatedChrome(SimulatedDesktop& desktop, std::string window_title = "Inbox - Google Chrome");
  SimulatedChrome(const SimulatedChrome&) = delete;
  SimulatedChrome& operator=(const SimulatedChrome&) = delete;

  // An extension whose menu entry is named `entry_name` and whose popup shows `lines` as text
  // elements `popup_delay` after its entry is pressed.
  Extension add_extension(const std::string& entry_name, const std::vector<std::string>& lines,
                          std::chrono::milliseconds popup_delay = std::chrono::milliseconds(100));
  // Another element of the menu (a button by default) that opens nothing.
  ElementId add_menu_item(const std::string& name, ControlType type = ControlType::kButton);
  ElementId add_line(ElementId popup, const std::string& text,
                     ControlType type = ControlType::kText);
  ElementId add_button(ElementId popup, const std::string& label,
                       std::function<void()> on_click = {});

  void show(ElementId element) { desktop.element(element).present = true; }
  void hide(ElementId element) { desktop.element(element).present = false; }
  bool shown(ElementId element) { return desktop.element(element).present; }
  void set_text(ElementId element, const std::string& text) {
    desktop.element(element).name = text;
  }

  SimulatedDesktop& desktop;
  WindowId window = 0;
  ElementId root = 0;
  ElementId toolbar_button = 0;
  ElementId menu = 0;
  std::vector<Extension> extensions;

  std::optional<std::chrono::milliseconds> menu_delay = std::chrono::milliseconds(300);
  int presses_per_menu = 1;  // presses of the Extensions button it takes to open the menu
  std::optional<std::chrono::milliseconds> close_delay = std::chrono::milliseconds(0);
  int button_presses = 0;

 private:
  void press_extensions_button();
  void escape();
};

}  // namespace quorvane
