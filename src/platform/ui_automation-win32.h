// The few UI Automation COM interfaces the toolbar popup driver uses, declared here from the
// published interface definitions of UIAutomationClient (mingw-w64 declares none of them). The
// order of the virtual methods is the binary contract with the system's implementation: every slot
// up to the last method used is declared, in the published order; slots this program never calls
// are kept as placeholders with their published names.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace quorvane::uia {

// {FF48DBA4-60EF-4201-AA87-54103EEF594E}
inline constexpr CLSID kClsidCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}
inline constexpr IID kIidIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {B488300F-D015-4F19-9C29-BB595E3645EF}
inline constexpr IID kIidIUIAutomationScrollItemPattern = {
    0xb488300f, 0xd015, 0x4f19, {0x9c, 0x29, 0xbb, 0x59, 0x5e, 0x36, 0x45, 0xef}};

inline constexpr int kTreeScopeDescendants = 0x4;
inline constexpr int kClassNamePropertyId = 30012;
inline constexpr int kScrollItemPatternId = 10017;
inline constexpr int kButtonControlTypeId = 50000;
inline constexpr int kHyperlinkControlTypeId = 50005;
inline constexpr int kTextControlTypeId = 50020;

using Placeholder = void*;

struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationElementArray;

struct IUIAutomationElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(Placeholder, Placeholder, Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* condition,
                                            IUIAutomationElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern_id, REFIID riid,
                                                        void** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedParent(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(int* control_type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* class_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* password) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentItemType(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL* offscreen) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentOrientation(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* rectangle) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLabeledBy(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaRole(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAriaProperties(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsDataValidForForm(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControllerFor(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentDescribedBy(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentFlowsTo(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProviderDescription(Placeholder) = 0;
  // The 32 cached forms of the properties above, in the same order.
  virtual HRESULT STDMETHODCALLTYPE get_CachedProcessId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedControlType(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedLocalizedControlType(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedName(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAcceleratorKey(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAccessKey(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedHasKeyboardFocus(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsKeyboardFocusable(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsEnabled(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAutomationId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedClassName(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedHelpText(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedCulture(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsControlElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsContentElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsPassword(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedNativeWindowHandle(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedItemType(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedOrientation(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedFrameworkId(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsRequiredForForm(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedItemStatus(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedLabeledBy(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAriaRole(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedAriaProperties(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsDataValidForForm(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedControllerFor(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedDescribedBy(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedFlowsTo(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CachedProviderDescription(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClickablePoint(POINT* clickable, BOOL* got_clickable) = 0;
};

struct IUIAutomationElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;
};

struct IUIAutomationScrollItemPattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView() = 0;
};

struct IUIAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(Placeholder, Placeholder, Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(Placeholder, Placeholder, Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window,
                                                      IUIAutomationElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(Placeholder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property_id, VARIANT value,
                                                            IUIAutomationCondition** condition) = 0;
};

}  // namespace quorvane::uia
