// The Windows desktop of the toolbar popup driver: UI Automation through COM for the accessibility
// tree, the window functions for windows and their owners, the Toolhelp snapshot for parent
// processes, the physical-cursor functions for the pointer and SendInput for the click and the
// Escape keystroke. One job uses it from its worker thread, which joins the multithreaded COM
// apartment between begin_job() and end_job().
#include <windows.h>
#include <tlhelp32.h>

#include <unordered_map>

#include "platform/system_desktop.h"
#include "platform/ui_automation-win32.h"
#include "platform/ui_automation_search-win32.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

constexpr int kTitleUnits = 2048;

// The Windows error of the last failed call, as an HRESULT error.
Error last_windows_error() { return com_error(HRESULT_FROM_WIN32(::GetLastError())); }

HWND as_window(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId as_id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }
uia::IUIAutomationElement* as_element(ElementId element) {
  return reinterpret_cast<uia::IUIAutomationElement*>(static_cast<std::uintptr_t>(element));
}
ElementId as_id(uia::IUIAutomationElement* element) {
  return static_cast<ElementId>(reinterpret_cast<std::uintptr_t>(element));
}

// Releases a COM reference when it leaves scope.
template <class T>
struct Released {
  T* pointer = nullptr;
  ~Released() {
    if (pointer) pointer->Release();
  }
};

// A BSTR read from a property, freed when it leaves scope.
struct OwnedBstr {
  BSTR text = nullptr;
  ~OwnedBstr() { ::SysFreeString(text); }
  std::string utf8() const { return text ? wide_to_utf8({text, ::SysStringLen(text)}) : ""; }
};

class WindowsDesktop final : public Desktop {
 public:
  Status begin_job() override {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return com_error(hr);
    return {};
  }

  void end_job() override {
    if (automation_) automation_->Release();
    automation_ = nullptr;
    parents_.reset();
    ::CoUninitialize();
  }

  Status create_automation() override {
    void* created = nullptr;
    HRESULT hr = ::CoCreateInstance(uia::kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                    uia::kIidIUIAutomation, &created);
    if (FAILED(hr)) return com_error(hr);
    automation_ = static_cast<uia::IUIAutomation*>(created);
    return {};
  }

  WindowId foreground_window() override { return as_id(::GetForegroundWindow()); }
  WindowId root_owner(WindowId window) override {
    return as_id(::GetAncestor(as_window(window), GA_ROOTOWNER));
  }
  WindowId window_at(ScreenPoint point) override {
    return as_id(::WindowFromPhysicalPoint(POINT{point.x, point.y}));
  }

  std::string window_title(WindowId window) override {
    wchar_t title[kTitleUnits] = {};
    int units = ::GetWindowTextW(as_window(window), title, kTitleUnits);
    return wide_to_utf8({title, static_cast<std::size_t>(units > 0 ? units : 0)});
  }

  ProcessId window_process_id(WindowId window) override {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(as_window(window), &pid);
    return pid;
  }

  ProcessId current_process_id() override { return ::GetCurrentProcessId(); }

  // The parent of every process, from one Toolhelp snapshot taken at the first question of a job.
  Result<std::optional<ProcessId>> parent_process_id(ProcessId pid) override {
    if (!parents_) {
      auto snapshot = snapshot_parents();
      if (!snapshot.ok()) return std::move(snapshot).error();
      parents_ = std::move(snapshot).value();
    }
    auto it = parents_->find(pid);
    if (it == parents_->end()) return std::optional<ProcessId>();
    return std::optional<ProcessId>(it->second);
  }

  Result<ElementId> root_element(WindowId window) override {
    uia::IUIAutomationElement* element = nullptr;
    HRESULT hr = automation_->ElementFromHandle(as_window(window), &element);
    if (FAILED(hr)) return com_error(hr);
    if (!element) return com_error(E_FAIL);
    return as_id(element);
  }

  void release(ElementId element) override {
    if (element) as_element(element)->Release();
  }

  Result<std::vector<ElementId>> find_descendants(
      ElementId element, std::optional<std::string_view> class_name) override {
    Released<uia::IUIAutomationCondition> condition;
    HRESULT hr;
    if (class_name) {
      VARIANT value;
      ::VariantInit(&value);
      value.vt = VT_BSTR;
      std::wstring wide = utf8_to_wide(*class_name);
      value.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      hr = automation_->CreatePropertyCondition(uia::kClassNamePropertyId, value, &condition.pointer);
      ::VariantClear(&value);
    } else {
      hr = automation_->CreateTrueCondition(&condition.pointer);
    }
    if (FAILED(hr)) return com_error(hr);
    if (!condition.pointer) return com_error(E_FAIL);
    Released<uia::IUIAutomationElementArray> found;
    hr = as_element(element)->FindAll(uia::kTreeScopeDescendants, condition.pointer, &found.pointer);
    if (FAILED(hr)) return com_error(hr);
    return found_elements(found.pointer, kMaxSearchElements);
  }

  Result<ControlType> control_type(ElementId element) override {
    int type = 0;
    HRESULT hr = as_element(element)->get_CurrentControlType(&type);
    if (FAILED(hr)) return com_error(hr);
    switch (type) {
      case uia::kButtonControlTypeId: return ControlType::kButton;
      case uia::kHyperlinkControlTypeId: return ControlType::kHyperlink;
      case uia::kTextControlTypeId: return ControlType::kText;
      default: return ControlType::kOther;
    }
  }

  Result<std::string> name(ElementId element) override {
    OwnedBstr text;
    HRESULT hr = as_element(element)->get_CurrentName(&text.text);
    if (FAILED(hr)) return com_error(hr);
    return text.utf8();
  }

  Result<std::string> class_name(ElementId element) override {
    OwnedBstr text;
    HRESULT hr = as_element(element)->get_CurrentClassName(&text.text);
    if (FAILED(hr)) return com_error(hr);
    return text.utf8();
  }

  Result<bool> is_enabled(ElementId element) override {
    return flag(element, &uia::IUIAutomationElement::get_CurrentIsEnabled);
  }
  Result<bool> is_offscreen(ElementId element) override {
    return flag(element, &uia::IUIAutomationElement::get_CurrentIsOffscreen);
  }
  Result<bool> is_password(ElementId element) override {
    return flag(element, &uia::IUIAutomationElement::get_CurrentIsPassword);
  }

  // A failing call counts as no clickable point: the caller then uses the bounding rectangle.
  Result<std::optional<ScreenPoint>> clickable_point(ElementId element) override {
    POINT point{};
    BOOL got = FALSE;
    HRESULT hr = as_element(element)->GetClickablePoint(&point, &got);
    if (FAILED(hr) || !got) return std::optional<ScreenPoint>();
    return std::optional<ScreenPoint>(ScreenPoint{point.x, point.y});
  }

  Result<ScreenRect> bounding_rectangle(ElementId element) override {
    RECT rect{};
    HRESULT hr = as_element(element)->get_CurrentBoundingRectangle(&rect);
    if (FAILED(hr)) return com_error(hr);
    return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
  }

  Result<bool> scroll_into_view(ElementId element) override {
    Released<uia::IUIAutomationScrollItemPattern> pattern;
    HRESULT hr = as_element(element)->GetCurrentPatternAs(
        uia::kScrollItemPatternId, uia::kIidIUIAutomationScrollItemPattern,
        reinterpret_cast<void**>(&pattern.pointer));
    if (FAILED(hr) || !pattern.pointer) return false;
    hr = pattern.pointer->ScrollIntoView();
    if (FAILED(hr)) return com_error(hr);
    return true;
  }

  Result<ScreenPoint> cursor_position() override {
    POINT point{};
    if (!::GetPhysicalCursorPos(&point)) return last_windows_error();
    return ScreenPoint{point.x, point.y};
  }

  Status set_cursor_position(ScreenPoint point) override {
    if (!::SetPhysicalCursorPos(point.x, point.y)) return last_windows_error();
    return {};
  }

  // "Left" is the primary button. Input functions speak of physical buttons: with the buttons
  // swapped for the left hand, the primary one is the physical right button.
  bool left_button_down() override {
    return (::GetAsyncKeyState(buttons_swapped() ? VK_RBUTTON : VK_LBUTTON) & 0x8000) != 0;
  }

  // A press and a release of the primary button where the pointer is: no position, no move, no
  // absolute coordinates.
  unsigned send_left_click() override {
    const bool swapped = buttons_swapped();
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    return ::SendInput(2, inputs, sizeof(INPUT));
  }

  unsigned send_escape() override {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_ESCAPE;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = VK_ESCAPE;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return ::SendInput(2, inputs, sizeof(INPUT));
  }

 private:
  static bool buttons_swapped() { return ::GetSystemMetrics(SM_SWAPBUTTON) != 0; }

  using FlagGetter = HRESULT (STDMETHODCALLTYPE uia::IUIAutomationElement::*)(BOOL*);

  static Result<bool> flag(ElementId element, FlagGetter getter) {
    BOOL value = FALSE;
    HRESULT hr = (as_element(element)->*getter)(&value);
    if (FAILED(hr)) return com_error(hr);
    return value != FALSE;
  }

  // Every process id mapped to its parent's; a later entry for the same id replaces an earlier one.
  static Result<std::unordered_map<ProcessId, ProcessId>> snapshot_parents() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE) return last_windows_error();
    std::unordered_map<ProcessId, ProcessId> parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    if (!::CloseHandle(snapshot)) return last_windows_error();
    return parents;
  }

  uia::IUIAutomation* automation_ = nullptr;
  std::optional<std::unordered_map<ProcessId, ProcessId>> parents_;
};

static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(INPUT) == 40);

}  // namespace

std::unique_ptr<Desktop> make_system_desktop() { return std::make_unique<WindowsDesktop>(); }

}  // namespace quorvane
