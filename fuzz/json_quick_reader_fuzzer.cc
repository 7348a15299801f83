// The quick path of the JSON reader against nlohmann's own reader: whatever text the quick path
// accepts, nlohmann must accept too and read as the same value with the same number types (the
// quick path leaves every fault and special case to the strict reader, so it may only decline).
#include <string>

#include "fuzz_support.h"
#include "wire/json_quick_reader.h"

namespace {

// Equal values of equal types all the way down: nlohmann's == (and its text) would call a signed 5
// and an unsigned 5 the same, and the quick path must type every number as the strict reader does.
bool same_typed_value(const quorvane::Json& a, const quorvane::Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_typed_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_typed_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto quick = read_json_quickly(text);
  if (!quick) return 0;
  Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  FUZZ_CHECK(!reference.is_discarded());
  FUZZ_CHECK(same_typed_value(*quick, reference));
  FUZZ_CHECK(quick->dump() == reference.dump());
  return 0;
}
