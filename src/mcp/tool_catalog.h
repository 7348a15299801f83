// The tool catalog: the one embedded JSON text describing the 32 browser tools (names,
// descriptions, input schemas, hints).
//
// MCP server mode loads it once at start-up into a ToolCatalog (the list answered by tools/list and
// one compiled input validator per tool) and shares that read-only between all tool calls. The
// native host only needs the tool names (catalog_tool_names).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/schema_validator.h"
#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

// The bytes of src/mcp/tool_catalog.json, embedded at build time.
extern const std::string_view kToolCatalogText;

class ToolCatalog {
 public:
  // Parses the text (a JSON array of tool objects). Keeps for each tool only the MCP tool members
  // (name, title, description, inputSchema, outputSchema, annotations, icons, _meta; annotations
  // keep only the MCP hints title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint), so
  // `execution` is dropped, and compiles one validator per tool name, in catalog order. Any error
  // (bad JSON, an entry that is not an object or has no string name, a repeated name, a schema
  // that does not compile) ends the load; the message names the tool.
  static Result<std::shared_ptr<const ToolCatalog>> load(std::string_view text = kToolCatalogText);

  // The JSON array answered by tools/list, in catalog order. Lives as long as the catalog.
  const Json& listed_tools() const { return listed_tools_; }

  // The validator of the tool's inputSchema; nullptr when no tool has that name.
  const SchemaValidator* validator(std::string_view tool_name) const;

  // The tool names in catalog order.
  const std::vector<std::string>& tool_names() const { return tool_names_; }

 private:
  ToolCatalog() = default;

  Json listed_tools_ = Json::array();
  std::vector<std::string> tool_names_;
  std::map<std::string, SchemaValidator, std::less<>> validators_;
};

// The native host's reading of the catalog: the "name" of every entry whose name is a string, in
// catalog order. Fails only when the text is not a JSON array.
Result<std::vector<std::string>> catalog_tool_names(std::string_view text = kToolCatalogText);

}  // namespace quorvane
