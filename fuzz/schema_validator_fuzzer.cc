// Tool arguments as an agent may send them, against every schema of the embedded catalog: any JSON
// value is accepted or refused without a crash, an exception or unbounded work; the answer does not
// change when the value is written out and read back, nor when it is asked twice.
//
// Input: [tool selector] then JSON text. The selector picks the catalog tool (modulo 32).
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "mcp/tool_catalog.h"

namespace {

const quorvane::ToolCatalog& catalog() {
  static const std::shared_ptr<const quorvane::ToolCatalog> loaded = [] {
    auto result = quorvane::ToolCatalog::load();
    FUZZ_CHECK(result.ok());
    return std::move(result).value();
  }();
  return *loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& names = catalog().tool_names();
  const std::string& tool = names[fuzz::take_byte(input) % names.size()];
  auto arguments = parse_json(input);
  if (!arguments.ok()) return 0;
  const SchemaValidator* validator = catalog().validator(tool);
  FUZZ_CHECK(validator != nullptr);
  bool valid = validator->validate(*arguments);
  FUZZ_CHECK(validator->validate(*arguments) == valid);
  auto again = parse_json(to_json_text(*arguments));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(validator->validate(*again) == valid);
  // Only objects can satisfy a tool's input schema (every one is "type": "object").
  if (valid) FUZZ_CHECK(arguments->is_object());
  return 0;
}
