// The quick path of the JSON reader against nlohmann's own reader: whatever text the quick path
// accepts, nlohmann must accept too and read as the same value with the same number types (the
// quick path leaves every fault and special case to the strict reader, so it may only decline).
#include <string>

#include "fuzz_support.h"
#include "wire/json_quick_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto quick = read_json_quickly(text);
  if (!quick) return 0;
  Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  FUZZ_CHECK(!reference.is_discarded());
  FUZZ_CHECK(*quick == reference);
  FUZZ_CHECK(quick->dump() == reference.dump());
  return 0;
}
