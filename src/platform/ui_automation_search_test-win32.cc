// A search result as UI Automation hands it back, with the ways it can go wrong.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ui_automation_search-win32.h"

namespace quorvane {
namespace {

uia::IUIAutomationElement* fake_element(int index) {
  return reinterpret_cast<uia::IUIAutomationElement*>(
      static_cast<std::uintptr_t>(0x1000 + 16 * index));
}

// An element array of `length` elements; the listed indexes fail or come back empty.
class FakeArray final : public uia::IUIAutomationElementArray {
 public:
  HRESULT length_result = S_OK;
  int length = 0;
  std::set<int> failing;
  std::set<int> empty;
  int fetched = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE get_Length(int* out) override {
    *out = SUCCEEDED(length_result) ? length : 0;
    return length_result;
  }
  HRESULT STDMETHODCALLTYPE GetElement(int index, uia::IUIAutomationElement** out) override {
    ++fetched;
    *out = nullptr;
    if (failing.contains(index)) return E_INVALIDARG;
    if (!empty.contains(index)) *out = fake_element(index);
    return S_OK;
  }
};

std::vector<ElementId> ids(std::initializer_list<int> indexes) {
  std::vector<ElementId> out;
  for (int i : indexes) out.push_back(reinterpret_cast<std::uintptr_t>(fake_element(i)));
  return out;
}

TEST(UiAutomationSearch, ElementsComeInTheirOrderWithUnfetchableOnesSkipped) {
  FakeArray found;
  found.length = 5;
  found.failing = {1};
  found.empty = {3};
  auto elements = found_elements(&found, 2048);
  ASSERT_TRUE(elements.ok()) << elements.error().message;
  EXPECT_EQ(*elements, ids({0, 2, 4}));

  found.failing.clear();
  found.empty.clear();
  found.length = 0;
  elements = found_elements(&found, 2048);
  ASSERT_TRUE(elements.ok());
  EXPECT_TRUE(elements->empty());
}

TEST(UiAutomationSearch, AtMostTheLimitIsFetched) {
  FakeArray found;
  found.length = 3000;
  auto elements = found_elements(&found, 2048);
  ASSERT_TRUE(elements.ok());
  EXPECT_EQ(elements->size(), 2048u);
  EXPECT_EQ(found.fetched, 2048);
}

// A search that reports success without a result, or whose length cannot be read, fails with the
// call's error instead of reading as "nothing found".
TEST(UiAutomationSearch, AMissingResultOrAnUnreadableLengthIsTheSearchsFailure) {
  auto missing = found_elements(nullptr, 2048);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("(0x80004005)"), std::string::npos)
      << missing.error().message;

  FakeArray found;
  found.length = 4;
  found.length_result = E_OUTOFMEMORY;
  auto unreadable = found_elements(&found, 2048);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().message.find("(0x8007000E)"), std::string::npos)
      << unreadable.error().message;
  EXPECT_EQ(found.fetched, 0);
}

}  // namespace
}  // namespace quorvane
