// The input validators of the embedded catalog's tools for MCP server mode: each is compiled from
// its tool's schema text (written at build time) on the first call of that tool, so serving tool
// calls never loads the whole catalog. Compiles as ToolCatalog does with kOnFirstUse.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "mcp/schema_validator.h"
#include "mcp/tool_catalog.h"

namespace quorvane {

class ToolValidators {
 public:
  // `tools` must outlive the validators.
  explicit ToolValidators(std::span<const ToolSchemaText> tools = kToolSchemaTexts);

  // The validator of the tool's input schema; nullptr when no tool has that name or its schema
  // does not compile. Safe to call from any number of threads.
  const SchemaValidator* validator(std::string_view tool_name) const;

 private:
  struct Slot {
    std::once_flag compiled;
    std::optional<SchemaValidator> validator;
  };

  std::span<const ToolSchemaText> tools_;
  std::unique_ptr<Slot[]> slots_;  // one per tool, in the order of tools_
};

}  // namespace quorvane
