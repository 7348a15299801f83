#include "mcp/tool_validators.h"

namespace quorvane {

ToolValidators::ToolValidators(std::span<const ToolSchemaText> tools)
    : tools_(tools), slots_(std::make_unique<Slot[]>(tools.size())) {}

const SchemaValidator* ToolValidators::validator(std::string_view tool_name) const {
  for (std::size_t i = 0; i < tools_.size(); ++i) {
    if (tools_[i].name != tool_name) continue;
    Slot& slot = slots_[i];
    std::call_once(slot.compiled, [&] {
      auto schema = parse_json(tools_[i].input_schema);
      if (!schema.ok()) return;
      auto compiled = SchemaValidator::compile(*schema);
      if (compiled.ok()) slot.validator = std::move(*compiled);
    });
    return slot.validator ? &*slot.validator : nullptr;
  }
  return nullptr;
}

}  // namespace quorvane
