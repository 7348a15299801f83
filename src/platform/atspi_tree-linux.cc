#include "platform/atspi_tree-linux.h"

#include <mutex>

#include "platform/accessible_walk.h"

namespace quorvane {
namespace {

AccessibleRole role_of(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return AccessibleRole::kPushButton;
    case ATSPI_ROLE_LINK:
      return AccessibleRole::kLink;
    case ATSPI_ROLE_STATIC:
      return AccessibleRole::kStatic;
    case ATSPI_ROLE_LABEL:
      return AccessibleRole::kLabel;
    case ATSPI_ROLE_PASSWORD_TEXT:
      return AccessibleRole::kPasswordText;
    case ATSPI_ROLE_DOCUMENT_WEB:
      return AccessibleRole::kDocumentWeb;
    default:
      return AccessibleRole::kOther;
  }
}

// The object behind an accessible: its application's bus name and its object path.
std::string object_key(AtspiAccessible* accessible) {
  const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
  std::string key = object->app != nullptr && object->app->bus_name != nullptr
                        ? object->app->bus_name
                        : "";
  key += '\n';
  if (object->path != nullptr) key += object->path;
  return key;
}

Error stale_element() {
  return make_error(ErrorKind::kInvalidInput, "The Chrome element is no longer known.");
}

// The event signals libatspi subscribes to in atspi_init to keep its cache current. Without a
// main loop libatspi reads the tree afresh on every call and uses its cache for little, yet it
// still handles these signals inside later calls: dropping them keeps that work (and the risk of
// a handler calling over the bus while a call waits) away from the job.
constexpr const char* kCacheSignalRules[] = {
    "type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
    "type='signal',interface='org.a11y.atspi.Cache',member='RemoveAccessible'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
};

int initialise(const AtspiLibrary& atspi) {
  const int status = atspi.atspi_init();
  if (status != 0) return status;
  DBusConnection* bus = atspi.atspi_get_a11y_bus();
  if (bus == nullptr) return 2;
  for (const char* rule : kCacheSignalRules) atspi.dbus_bus_remove_match(bus, rule, nullptr);
  // One round trip: signals sent before the bus dropped the rules arrive (and are handled, with
  // the cache still on) before its answer.
  AtspiAccessible* desktop = atspi.atspi_get_desktop(0);
  if (desktop != nullptr) {
    (void)atspi.atspi_accessible_get_child_count(desktop, nullptr);
    atspi.g_object_unref(desktop);
  }
  return 0;
}

}  // namespace

Result<std::unique_ptr<AtspiTree>> AtspiTree::connect(const AtspiLibrary& atspi) {
  // libatspi connects once per process and keeps its bus, or its failure to find one, for the
  // life of the process. The host runs each toolbar job in a helper process of its own, so the
  // next job tries again.
  static int initialised = -1;
  static std::once_flag once;
  std::call_once(once, [&atspi] { initialised = initialise(atspi); });
  if (initialised != 0) {
    return make_error(ErrorKind::kOther, std::string(kNoAccessibilityBus));
  }
  return std::unique_ptr<AtspiTree>(new AtspiTree(atspi));
}

AtspiTree::AtspiTree(const AtspiLibrary& atspi) : atspi_(atspi) {}

AtspiTree::~AtspiTree() {
  for (auto& [id, accessible] : elements_) atspi_.g_object_unref(accessible);
}

Error AtspiTree::take_error(GError* error) {
  std::string message = "Chrome's accessibility tree could not be read";
  if (error != nullptr && error->message != nullptr) {
    message += std::string(": ") + error->message;
  }
  if (error != nullptr) atspi_.g_error_free(error);
  if (message.back() != '.') message += '.';
  return make_error(ErrorKind::kOther, std::move(message));
}

AtspiAccessible* AtspiTree::object(ElementId element) const {
  auto it = elements_.find(element);
  return it == elements_.end() ? nullptr : it->second;
}

Result<AtspiAccessible*> AtspiTree::checked(ElementId element) const {
  AtspiAccessible* accessible = object(element);
  if (accessible == nullptr) return stale_element();
  return accessible;
}

ElementId AtspiTree::adopt(AtspiAccessible* accessible) {
  const ElementId id = next_id_++;
  elements_.emplace(id, accessible);
  return id;
}

void AtspiTree::release(ElementId element) {
  auto it = elements_.find(element);
  if (it == elements_.end()) return;
  atspi_.g_object_unref(it->second);
  elements_.erase(it);
}

std::vector<AtspiAccessible*> AtspiTree::children(AtspiAccessible* accessible) {
  GError* error = nullptr;
  const gint count = atspi_.atspi_accessible_get_child_count(accessible, &error);
  if (error != nullptr) {
    atspi_.g_error_free(error);
    return {};
  }
  std::vector<AtspiAccessible*> result;
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_.atspi_accessible_get_child_at_index(accessible, i, &error);
    if (error != nullptr) {
      atspi_.g_error_free(error);
      error = nullptr;
      continue;
    }
    if (child != nullptr) result.push_back(child);
  }
  return result;
}

std::string AtspiTree::view_class(AtspiAccessible* accessible) {
  GError* error = nullptr;
  GHashTable* attributes = atspi_.atspi_accessible_get_attributes(accessible, &error);
  if (error != nullptr) atspi_.g_error_free(error);
  if (attributes == nullptr) return {};
  const auto* value = static_cast<const char*>(atspi_.g_hash_table_lookup(attributes, "class"));
  std::string result = value != nullptr ? value : "";
  atspi_.g_hash_table_unref(attributes);
  return result;
}

bool AtspiTree::state_of(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_.atspi_accessible_get_state_set(accessible);
  if (states == nullptr) return false;
  const bool present = atspi_.atspi_state_set_contains(states, state);
  atspi_.g_object_unref(states);
  return present;
}

std::optional<ScreenRect> AtspiTree::screen_extents(AtspiAccessible* accessible) {
  AtspiComponent* component = atspi_.atspi_accessible_get_component_iface(accessible);
  if (component == nullptr) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* rect = atspi_.atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
  atspi_.g_object_unref(component);
  if (error != nullptr) atspi_.g_error_free(error);
  if (rect == nullptr) return std::nullopt;
  const ScreenRect result{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
  atspi_.g_free(rect);
  return result;
}

AtspiAccessible* AtspiTree::application_of(ProcessId pid) {
  AtspiAccessible* desktop = atspi_.atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  AtspiAccessible* found = nullptr;
  for (AtspiAccessible* application : children(desktop)) {
    GError* error = nullptr;
    const guint owner = atspi_.atspi_accessible_get_process_id(application, &error);
    const bool known = error == nullptr;
    if (!known) atspi_.g_error_free(error);
    if (found == nullptr && known && owner == pid) {
      found = application;
    } else {
      atspi_.g_object_unref(application);
    }
  }
  atspi_.g_object_unref(desktop);
  return found;
}

Result<ElementId> AtspiTree::window_frame(ProcessId pid, std::optional<ScreenRect> window_rect) {
  AtspiAccessible* application = pid == 0 ? nullptr : application_of(pid);
  if (application == nullptr) {
    return make_error(ErrorKind::kNotFound, std::string(kNotOnAccessibilityBus));
  }
  // AT-SPI does not name X windows: the frame is the active one that lies where the window lies
  // (two windows can share a place, only one is active), else the active one, else the one there.
  AtspiAccessible* both = nullptr;
  AtspiAccessible* active = nullptr;
  AtspiAccessible* placed = nullptr;
  std::vector<AtspiAccessible*> frames = children(application);
  for (AtspiAccessible* frame : frames) {
    if (atspi_.atspi_accessible_get_role(frame, nullptr) != ATSPI_ROLE_FRAME) continue;
    const bool is_placed = window_rect && screen_extents(frame) == window_rect;
    const bool is_active = state_of(frame, ATSPI_STATE_ACTIVE);
    if (both == nullptr && is_placed && is_active) both = frame;
    if (active == nullptr && is_active) active = frame;
    if (placed == nullptr && is_placed) placed = frame;
  }
  AtspiAccessible* chosen = both != nullptr ? both : active != nullptr ? active : placed;
  for (AtspiAccessible* frame : frames) {
    if (frame != chosen) atspi_.g_object_unref(frame);
  }
  atspi_.g_object_unref(application);
  if (chosen == nullptr) {
    return make_error(ErrorKind::kNotFound,
                      "Chrome's window was not found in its accessibility tree.");
  }
  return adopt(chosen);
}

Result<std::vector<ElementId>> AtspiTree::find_descendants(
    ElementId element, std::optional<std::string_view> class_name) {
  auto root = checked(element);
  if (!root.ok()) return std::move(root).error();
  WalkSource<AtspiAccessible*> source{
      [this](AtspiAccessible* const& node) { return children(node); },
      [this](AtspiAccessible* const& node) {
        // Only web content lacks a views class, so only then is the role worth a call.
        WalkNode info{object_key(node), AccessibleRole::kOther, view_class(node)};
        if (info.view_class.empty()) {
          info.role = role_of(atspi_.atspi_accessible_get_role(node, nullptr));
        }
        return info;
      },
      [this](AtspiAccessible*& node) { atspi_.g_object_unref(node); },
  };
  std::vector<ElementId> ids;
  for (AtspiAccessible* found : walk_descendants(source, *root, class_name)) {
    ids.push_back(adopt(found));
  }
  return ids;
}

Result<ControlType> AtspiTree::control_type(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  GError* error = nullptr;
  const AtspiRole role = atspi_.atspi_accessible_get_role(*accessible, &error);
  if (error != nullptr) return take_error(error);
  return control_type_of(role_of(role));
}

Result<std::string> AtspiTree::name(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  GError* error = nullptr;
  gchar* text = atspi_.atspi_accessible_get_name(*accessible, &error);
  if (error != nullptr) return take_error(error);
  std::string result = text != nullptr ? text : "";
  atspi_.g_free(text);
  return result;
}

Result<std::string> AtspiTree::class_name(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  return view_class(*accessible);
}

Result<bool> AtspiTree::has_state(ElementId element, AtspiStateType state) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  return state_of(*accessible, state);
}

Result<bool> AtspiTree::is_password(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  GError* error = nullptr;
  const AtspiRole role = atspi_.atspi_accessible_get_role(*accessible, &error);
  if (error != nullptr) return take_error(error);
  return is_password_role(role_of(role));
}

Result<ScreenRect> AtspiTree::extents(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  return screen_extents(*accessible).value_or(ScreenRect{});
}

Result<bool> AtspiTree::scroll_into_view(ElementId element) {
  auto accessible = checked(element);
  if (!accessible.ok()) return std::move(accessible).error();
  AtspiComponent* component = atspi_.atspi_accessible_get_component_iface(*accessible);
  if (component == nullptr) return false;
  GError* error = nullptr;
  const gboolean scrolled = atspi_.atspi_component_scroll_to(component, ATSPI_SCROLL_ANYWHERE, &error);
  atspi_.g_object_unref(component);
  if (error != nullptr) {
    atspi_.g_error_free(error);
    return false;
  }
  return scrolled != FALSE;
}

}  // namespace quorvane
