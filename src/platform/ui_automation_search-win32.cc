#include "platform/ui_automation_search-win32.h"

#include "platform/hresult_error.h"
#include "platform/system_message-win32.h"

namespace quorvane {

Error com_error(HRESULT code) {
  return hresult_error(static_cast<std::uint32_t>(code),
                       system_message(static_cast<unsigned long>(code)));
}

Result<std::vector<ElementId>> found_elements(uia::IUIAutomationElementArray* found,
                                              std::size_t limit) {
  if (found == nullptr) return com_error(E_FAIL);
  int length = 0;
  if (HRESULT hr = found->get_Length(&length); FAILED(hr)) return com_error(hr);
  std::vector<ElementId> elements;
  for (int i = 0; i < length && elements.size() < limit; ++i) {
    uia::IUIAutomationElement* item = nullptr;
    HRESULT hr = found->GetElement(i, &item);
    if (FAILED(hr)) continue;
    if (item) elements.push_back(static_cast<ElementId>(reinterpret_cast<std::uintptr_t>(item)));
  }
  return elements;
}

}  // namespace quorvane
