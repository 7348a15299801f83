// The system libraries of the Linux desktop backend, loaded when a toolbar job first needs them
// (dlopen) rather than linked: the connector then starts, and serves every other tool, on a
// machine that lacks them. The tables hold the functions the backend calls, typed from the
// libraries' own headers.
#pragma once

#include <atspi/atspi.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macro would hide this program's Status type; Xlib's own declarations are already read.
#undef Status

#include "wire/error.h"

namespace quorvane {

#define QUORVANE_ATSPI_FUNCTIONS(X)                                                         \
  X(atspi_init) X(atspi_get_desktop) X(atspi_accessible_get_child_count)                    \
  X(atspi_accessible_get_child_at_index) X(atspi_accessible_get_role)                       \
  X(atspi_accessible_get_name) X(atspi_accessible_get_attributes)                           \
  X(atspi_accessible_get_state_set) X(atspi_state_set_contains)                             \
  X(atspi_accessible_get_component_iface) X(atspi_component_get_extents)                    \
  X(atspi_component_scroll_to) X(atspi_accessible_get_process_id)                           \
  X(atspi_get_a11y_bus)

#define QUORVANE_GLIB_FUNCTIONS(X) \
  X(g_free) X(g_error_free) X(g_hash_table_lookup) X(g_hash_table_unref)

#define QUORVANE_GOBJECT_FUNCTIONS(X) X(g_object_ref) X(g_object_unref)

#define QUORVANE_DBUS_FUNCTIONS(X) X(dbus_bus_remove_match)

#define QUORVANE_X11_FUNCTIONS(X)                                                            \
  X(XOpenDisplay) X(XCloseDisplay) X(XInternAtom) X(XGetWindowProperty) X(XFree)             \
  X(XQueryPointer) X(XGetInputFocus) X(XQueryTree) X(XGetWindowAttributes)                   \
  X(XTranslateCoordinates) X(XSetErrorHandler) X(XSetIOErrorHandler) X(XSync)              \
  X(XKeysymToKeycode)

#define QUORVANE_XTEST_FUNCTIONS(X) \
  X(XTestQueryExtension) X(XTestFakeButtonEvent) X(XTestFakeKeyEvent) X(XTestFakeMotionEvent)

#define QUORVANE_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;

// libatspi with the GLib, GObject and D-Bus functions its objects and its bus need.
struct AtspiLibrary {
  QUORVANE_ATSPI_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
  QUORVANE_GLIB_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
  QUORVANE_GOBJECT_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
  QUORVANE_DBUS_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
};

// Xlib and its XTest extension.
struct X11Library {
  QUORVANE_X11_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
  QUORVANE_XTEST_FUNCTIONS(QUORVANE_DECLARE_FUNCTION)
};

#undef QUORVANE_DECLARE_FUNCTION

// The loaded libraries, kept for the life of the process once loaded (a loaded library is
// process-wide state in any case); a failed load is tried again by the next call, and its error
// names the Debian package that is missing. Thread-safe.
Result<const X11Library*> load_x11_library();
Result<const AtspiLibrary*> load_atspi_library();

}  // namespace quorvane
