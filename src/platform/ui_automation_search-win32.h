// What one UI Automation search (FindAll) handed back, turned into the desktop's element list.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/desktop.h"
#include "platform/ui_automation-win32.h"
#include "wire/error.h"

namespace quorvane {

// The error of a failed COM call: the system's description and the code.
Error com_error(HRESULT code);

// The elements of a search result in its order, at most `limit`; an index whose fetch fails or
// yields nothing is skipped. A search that reported success without a result, or whose length
// cannot be read, is a failure of the search (never an empty list, which would read as "not
// found"). The returned elements belong to the caller; `found` stays the caller's.
Result<std::vector<ElementId>> found_elements(uia::IUIAutomationElementArray* found,
                                              std::size_t limit);

}  // namespace quorvane
