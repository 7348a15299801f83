// The window, process, pointer and input calls of the Windows desktop against a small window of
// this process (under Wine they need a display: the Windows test run provides one). The UI
// Automation calls need a real Windows desktop and are not exercised here.
#include <windows.h>

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "platform/system_desktop.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

struct Seen {
  int left_downs = 0;
  int left_ups = 0;
  int right_downs = 0;
  int escapes = 0;
};

LRESULT CALLBACK record(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* seen = reinterpret_cast<Seen*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (seen) {
    if (message == WM_LBUTTONDOWN) ++seen->left_downs;
    if (message == WM_LBUTTONUP) ++seen->left_ups;
    if (message == WM_RBUTTONDOWN) ++seen->right_downs;
    if (message == WM_KEYDOWN && w == VK_ESCAPE) ++seen->escapes;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// A visible top-level window titled like a Chrome window showing the tab "Inbox".
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = record;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QuorvaneDesktopTest";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, L"QuorvaneDesktopTest", L"Inbox - Google Chrome",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                nullptr, window_class.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
    ::SetForegroundWindow(window_);
    pump(200ms);
  }
  ~TestWindow() { ::DestroyWindow(window_); }
  WindowId id() const { return reinterpret_cast<std::uintptr_t>(window_); }
  ScreenPoint centre() const {
    RECT rect{};
    ::GetWindowRect(window_, &rect);
    return {rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
  }
  // Delivers the window's messages for `duration`.
  static void pump(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  Seen seen;

 private:
  HWND window_ = nullptr;
};

TEST(WindowsDesktop, WindowsTheirTitlesOwnersAndProcesses) {
  TestWindow window;
  auto desktop = make_system_desktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(desktop->begin_job().ok());
  EXPECT_EQ(desktop->root_owner(desktop->foreground_window()), window.id());
  EXPECT_EQ(desktop->window_title(window.id()), "Inbox - Google Chrome");
  EXPECT_EQ(desktop->window_process_id(window.id()), ::GetCurrentProcessId());
  EXPECT_EQ(desktop->root_owner(desktop->window_at(window.centre())), window.id());
  EXPECT_EQ(desktop->current_process_id(), ::GetCurrentProcessId());
  // This process has a parent in the snapshot; an id no process has is unknown.
  auto parent = desktop->parent_process_id(desktop->current_process_id());
  ASSERT_TRUE(parent.ok()) << parent.error().message;
  EXPECT_TRUE(parent->has_value());
  auto unknown = desktop->parent_process_id(0xFFFFFFF0u);
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->has_value());
  EXPECT_EQ(desktop->window_title(0), "");
  desktop->end_job();
}

// The click is the primary button's: the window sees a left button press, never a secondary
// (context menu) click. (With the buttons swapped for the left hand Windows maps the injected
// physical right button to the primary one; Wine does not, so that case needs real Windows.)
TEST(WindowsDesktop, PointerAndInputReachTheWindowUnderThePointer) {
  TestWindow window;
  auto desktop = make_system_desktop();
  ASSERT_TRUE(desktop->begin_job().ok());
  const ScreenPoint target = window.centre();
  ASSERT_TRUE(desktop->set_cursor_position(target).ok());
  auto where = desktop->cursor_position();
  ASSERT_TRUE(where.ok()) << where.error().message;
  EXPECT_EQ(*where, target);
  EXPECT_FALSE(desktop->left_button_down());

  EXPECT_EQ(desktop->send_left_click(), 2u);
  TestWindow::pump(300ms);
  EXPECT_EQ(window.seen.left_downs, 1);
  EXPECT_EQ(window.seen.left_ups, 1);
  EXPECT_EQ(window.seen.right_downs, 0);
  EXPECT_FALSE(desktop->left_button_down());

  EXPECT_EQ(desktop->send_escape(), 2u);
  TestWindow::pump(300ms);
  EXPECT_EQ(window.seen.escapes, 1);
  desktop->end_job();
}

}  // namespace
}  // namespace quorvane
