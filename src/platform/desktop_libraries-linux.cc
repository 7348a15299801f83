#include "platform/desktop_libraries-linux.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

namespace quorvane {
namespace {

void* open_library(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

// Fills one table entry from `handle`; false when the symbol is missing.
template <class Function>
bool bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

Error missing(std::string_view what) {
  return make_error(ErrorKind::kNotFound,
                    "Toolbar popups need " + std::string(what) + ", which could not be loaded.");
}

Result<X11Library> load_x11() {
  void* x11 = open_library("libX11.so.6");
  if (x11 == nullptr) return missing("the X11 client library (Debian package libx11-6)");
  void* xtst = open_library("libXtst.so.6");
  if (xtst == nullptr) return missing("the XTest library (Debian package libxtst6)");
  X11Library library;
  bool complete = true;
#define QUORVANE_BIND(name) complete = bind(x11, #name, library.name) && complete;
  QUORVANE_X11_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
#define QUORVANE_BIND(name) complete = bind(xtst, #name, library.name) && complete;
  QUORVANE_XTEST_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
  if (!complete) return missing("a complete X11 and XTest library (libx11-6, libxtst6)");
  return library;
}

Result<AtspiLibrary> load_atspi() {
  void* atspi = open_library("libatspi.so.0");
  if (atspi == nullptr) {
    return missing("the AT-SPI accessibility library (Debian package libatspi2.0-0)");
  }
  void* glib = open_library("libglib-2.0.so.0");
  void* gobject = open_library("libgobject-2.0.so.0");
  if (glib == nullptr || gobject == nullptr) return missing("GLib (Debian package libglib2.0-0)");
  void* dbus = open_library("libdbus-1.so.3");
  if (dbus == nullptr) return missing("the D-Bus library (Debian package libdbus-1-3)");
  AtspiLibrary library;
  bool complete = true;
#define QUORVANE_BIND(name) complete = bind(atspi, #name, library.name) && complete;
  QUORVANE_ATSPI_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
#define QUORVANE_BIND(name) complete = bind(glib, #name, library.name) && complete;
  QUORVANE_GLIB_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
#define QUORVANE_BIND(name) complete = bind(gobject, #name, library.name) && complete;
  QUORVANE_GOBJECT_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
#define QUORVANE_BIND(name) complete = bind(dbus, #name, library.name) && complete;
  QUORVANE_DBUS_FUNCTIONS(QUORVANE_BIND)
#undef QUORVANE_BIND
  if (!complete) return missing("a complete AT-SPI library (libatspi2.0-0 2.46 or newer)");
  return library;
}

// A library stays loaded once it was, for the life of the process; a failed load is tried again
// by the next call (the package may have been installed meanwhile).
template <class Library>
Result<const Library*> load_once(Result<Library> (*load)()) {
  static std::mutex mutex;
  static std::unique_ptr<const Library> loaded;
  std::lock_guard lock(mutex);
  if (!loaded) {
    auto attempt = load();
    if (!attempt.ok()) return std::move(attempt).error();
    loaded = std::make_unique<const Library>(std::move(attempt).value());
  }
  return loaded.get();
}

}  // namespace

Result<const X11Library*> load_x11_library() { return load_once(load_x11); }

Result<const AtspiLibrary*> load_atspi_library() { return load_once(load_atspi); }

}  // namespace quorvane
