// GoogleTest first: Xlib's headers define macros (None, Bool) that its own names would meet.
#include <gtest/gtest.h>

#include "platform/x11_desktop-linux.h"
#include "platform/x11_display-linux.h"

namespace quorvane {
namespace {

TEST(X11Display, SaysWhyThereIsNoDisplay) {
  EXPECT_EQ(missing_display_message({":0", std::nullopt}), std::nullopt);
  EXPECT_EQ(missing_display_message({":0", "wayland-0"}), std::nullopt);  // Xwayland serves
  EXPECT_EQ(missing_display_message({std::nullopt, "wayland-0"}),
            "Toolbar popups can be inspected only in an X11 desktop session, and this is a "
            "Wayland session without an X display. Log in with an X11 (Xorg) session to use "
            "them.");
  EXPECT_EQ(missing_display_message({std::nullopt, std::nullopt}),
            "Toolbar popups need the X11 desktop that Chrome runs on, and this session has no X "
            "display.");
}

TEST(X11Display, ADisplayThatCannotBeOpenedIsNamed) {
  auto x11 = load_x11_library();
  ASSERT_TRUE(x11.ok()) << x11.error().message;
  auto display = X11Display::open(**x11, {":4095", std::nullopt});
  ASSERT_FALSE(display.ok());
  EXPECT_EQ(display.error().message,
            "The X display \":4095\" could not be opened; the connector must run as the user of "
            "the desktop that Chrome shows its windows on.");
}

TEST(X11Desktop, ANewDesktopTouchesNothingBeforeItsJobBegins) {
  auto desktop = make_x11_desktop();
  EXPECT_EQ(desktop->foreground_window(), 0u);
  EXPECT_FALSE(desktop->left_button_down());
  EXPECT_EQ(desktop->send_left_click(), 0u);
  EXPECT_EQ(desktop->send_escape(), 0u);
  EXPECT_FALSE(desktop->root_element(1).ok());
  desktop->end_job();
}

}  // namespace
}  // namespace quorvane
