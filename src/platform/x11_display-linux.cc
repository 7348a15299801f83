#include "platform/x11_display-linux.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quorvane {
namespace {

constexpr int kMaxOwnerSteps = 8;
constexpr int kMaxClientDepth = 3;
constexpr long kMaxPropertyLongs = 4096;  // 16 KiB: far beyond any window title

// Xlib reports protocol errors (a window that vanished between two calls) to a process-wide
// handler whose default ends the process; the calls that failed already return failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::atomic<void (*)()> connection_lost_report{nullptr};

// Xlib's handler for a broken connection; when it returns, Xlib ends the process.
int x_connection_lost(Display*) {
  if (auto report = connection_lost_report.load()) report();
  return 0;
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Latin-1 (the encoding of WM_NAME) to UTF-8.
std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Error failure(std::string message) { return make_error(ErrorKind::kOther, std::move(message)); }

}  // namespace

void on_x_connection_lost(void (*report)()) { connection_lost_report.store(report); }

DisplayEnvironment current_display_environment() {
  return {environment_value("DISPLAY"), environment_value("WAYLAND_DISPLAY")};
}

std::optional<std::string> missing_display_message(const DisplayEnvironment& environment) {
  if (environment.display) return std::nullopt;
  if (environment.wayland_display) {
    return "Toolbar popups can be inspected only in an X11 desktop session, and this is a "
           "Wayland session without an X display. Log in with an X11 (Xorg) session to use them.";
  }
  return "Toolbar popups need the X11 desktop that Chrome runs on, and this session has no X "
         "display.";
}

Result<std::unique_ptr<X11Display>> X11Display::open(const X11Library& x11,
                                                     const DisplayEnvironment& environment) {
  if (auto message = missing_display_message(environment)) return failure(*message);
  // Both handlers are process-wide; the connection can break while it opens.
  x11.XSetErrorHandler(ignore_x_error);
  x11.XSetIOErrorHandler(x_connection_lost);
  Display* display = x11.XOpenDisplay(environment.display->c_str());
  if (display == nullptr) {
    return failure("The X display \"" + *environment.display +
                   "\" could not be opened; the connector must run as the user of the desktop "
                   "that Chrome shows its windows on.");
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!x11.XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    x11.XCloseDisplay(display);
    return failure(
        "The X server does not offer the XTEST extension, which toolbar popups need to press "
        "Chrome's buttons.");
  }
  return std::unique_ptr<X11Display>(new X11Display(x11, display));
}

X11Display::X11Display(const X11Library& x11, Display* display)
    : x11_(x11), display_(display), root_(DefaultRootWindow(display)) {}

X11Display::~X11Display() { x11_.XCloseDisplay(display_); }

Atom X11Display::atom(const char* name) { return x11_.XInternAtom(display_, name, False); }

std::optional<std::vector<unsigned char>> X11Display::property(Window window, const char* name,
                                                               Atom type, int format) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = x11_.XGetWindowProperty(display_, window, atom(name), 0, kMaxPropertyLongs,
                                             False, type, &actual_type, &actual_format, &count,
                                             &after, &data);
  if (status != Success || data == nullptr) return std::nullopt;
  std::optional<std::vector<unsigned char>> bytes;
  if (actual_format == format && (type == AnyPropertyType || actual_type == type)) {
    // Format 32 items are longs in memory, whatever their size on the wire.
    const std::size_t size = format == 32 ? count * sizeof(long) : count * (format / 8);
    bytes.emplace(data, data + size);
  }
  x11_.XFree(data);
  return bytes;
}

std::optional<unsigned long> X11Display::cardinal(Window window, const char* name, Atom type) {
  auto bytes = property(window, name, type, 32);
  if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
  unsigned long value = 0;
  std::memcpy(&value, bytes->data(), sizeof(value));
  return value;
}

std::vector<Window> X11Display::children(Window window) {
  Window root = 0, parent = 0;
  Window* list = nullptr;
  unsigned int count = 0;
  if (!x11_.XQueryTree(display_, window, &root, &parent, &list, &count)) return {};
  std::vector<Window> result(list, list + count);
  if (list != nullptr) x11_.XFree(list);
  return result;
}

Window X11Display::parent(Window window) {
  Window root = 0, parent = 0;
  Window* list = nullptr;
  unsigned int count = 0;
  if (!x11_.XQueryTree(display_, window, &root, &parent, &list, &count)) return 0;
  if (list != nullptr) x11_.XFree(list);
  return parent;
}

Window X11Display::client_of(Window window) {
  std::vector<Window> level{window};
  for (int depth = 0; depth <= kMaxClientDepth && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (const Window candidate : level) {
      if (property(candidate, "WM_STATE", AnyPropertyType, 32)) return candidate;
      for (const Window child : children(candidate)) next.push_back(child);
    }
    level = std::move(next);
  }
  return window;
}

Window X11Display::top_level_of(Window window) {
  Window current = window;
  for (int step = 0; step < 64 && current != 0 && current != root_; ++step) {
    if (property(current, "WM_STATE", AnyPropertyType, 32)) return current;
    const Window up = parent(current);
    if (up == root_) return client_of(current);
    current = up;
  }
  return 0;
}

WindowId X11Display::active_window() {
  if (auto active = cardinal(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active != 0) {
    return *active;
  }
  Window focus = 0;
  int revert = 0;
  x11_.XGetInputFocus(display_, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  return top_level_of(focus);
}

WindowId X11Display::root_owner(WindowId window) {
  WindowId current = window;
  for (int step = 0; step < kMaxOwnerSteps && current != 0; ++step) {
    auto owner = cardinal(current, "WM_TRANSIENT_FOR", XA_WINDOW);
    if (!owner || *owner == 0 || *owner == current || *owner == root_) break;
    current = *owner;
  }
  return current;
}

std::optional<ScreenRect> X11Display::rect(WindowId window) {
  XWindowAttributes attributes{};
  if (window == 0 || !x11_.XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!x11_.XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return ScreenRect{x, y, x + attributes.width, y + attributes.height};
}

WindowId X11Display::window_at(ScreenPoint point) {
  std::vector<WindowPlace> places;
  for (const Window window : children(root_)) {
    XWindowAttributes attributes{};
    if (!x11_.XGetWindowAttributes(display_, window, &attributes)) continue;
    places.push_back(WindowPlace{
        window,
        ScreenRect{attributes.x, attributes.y, attributes.x + attributes.width,
                   attributes.y + attributes.height},
        attributes.map_state == IsViewable});
  }
  const WindowId top = topmost_window_at(places, point);
  return top == 0 ? 0 : client_of(top);
}

bool X11Display::announces_accessibility_bus() {
  return property(root_, "AT_SPI_BUS", AnyPropertyType, 8).has_value();
}

std::string X11Display::title(WindowId window) {
  if (window == 0) return {};
  if (auto utf8 = property(window, "_NET_WM_NAME", atom("UTF8_STRING"), 8)) {
    return std::string(utf8->begin(), utf8->end());
  }
  if (auto latin1 = property(window, "WM_NAME", XA_STRING, 8)) return latin1_to_utf8(*latin1);
  return {};
}

ProcessId X11Display::process_id(WindowId window) {
  if (window == 0) return 0;
  auto pid = cardinal(window, "_NET_WM_PID", XA_CARDINAL);
  return pid ? static_cast<ProcessId>(*pid) : 0;
}

Result<ScreenPoint> X11Display::pointer() {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!x11_.XQueryPointer(display_, root_, &root, &child, &root_x, &root_y, &x, &y, &mask)) {
    return failure("The mouse pointer is on another screen than Chrome's.");
  }
  return ScreenPoint{root_x, root_y};
}

Status X11Display::move_pointer(ScreenPoint point) {
  if (!x11_.XTestFakeMotionEvent(display_, -1, point.x, point.y, CurrentTime)) {
    return failure("The X server refused to move the mouse pointer.");
  }
  x11_.XSync(display_, False);
  return {};
}

bool X11Display::left_button_down() {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  x11_.XQueryPointer(display_, root_, &root, &child, &root_x, &root_y, &x, &y, &mask);
  return (mask & Button1Mask) != 0;
}

unsigned X11Display::left_click() {
  unsigned inserted = 0;
  if (x11_.XTestFakeButtonEvent(display_, Button1, True, CurrentTime)) ++inserted;
  if (x11_.XTestFakeButtonEvent(display_, Button1, False, CurrentTime)) ++inserted;
  x11_.XSync(display_, False);
  return inserted;
}

unsigned X11Display::escape() {
  const KeyCode key = x11_.XKeysymToKeycode(display_, XK_Escape);
  if (key == 0) return 0;
  unsigned inserted = 0;
  if (x11_.XTestFakeKeyEvent(display_, key, True, CurrentTime)) ++inserted;
  if (x11_.XTestFakeKeyEvent(display_, key, False, CurrentTime)) ++inserted;
  x11_.XSync(display_, False);
  return inserted;
}

}  // namespace quorvane
