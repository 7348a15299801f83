// The tool catalog: the one embedded JSON text describing the 32 browser tools (names,
// descriptions, input schemas, hints).
//
// Loaded into a ToolCatalog, it gives the listed tools and one input validator per tool. MCP server
// mode never loads it: tools/list is answered from the listed tools' text written at build time
// (kListedToolsText), and a tool call compiles the validator of its tool from that tool's schema
// text (kToolSchemaTexts, see tool_validators.h). The native host only needs the tool names
// (catalog_tool_names).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/schema_validator.h"
#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

// The bytes of src/mcp/tool_catalog.json, embedded at build time.
extern const std::string_view kToolCatalogText;

// The compact JSON text of listed_tools() for kToolCatalogText, written at build time
// (cmake/listed_tools.cmake), so that listing the tools needs no loaded catalog.
extern const std::string_view kListedToolsText;

// One tool of kToolCatalogText with the compact JSON text of its inputSchema (a piece of
// kListedToolsText), in catalog order, written at build time: a tool call compiles its validator
// from these, without loading the catalog.
struct ToolSchemaText {
  std::string_view name;
  std::string_view input_schema;
};
extern const std::span<const ToolSchemaText> kToolSchemaTexts;

// When the tools' validators are compiled. kOnFirstUse is for the embedded text only: the tests
// load it with kAtLoad, which proves that every one of its schemas compiles, so compiling on first
// use (as ToolValidators does in a session) cannot fail.
enum class ValidatorCompilation { kAtLoad, kOnFirstUse };

class ToolCatalog {
 public:
  // Parses the text (a JSON array of tool objects). Keeps for each tool only the MCP tool members
  // (name, title, description, inputSchema, outputSchema, annotations, icons, _meta; annotations
  // keep only the MCP hints title, readOnlyHint, destructiveHint, idempotentHint, openWorldHint), so
  // `execution` is dropped, and compiles one validator per tool name, in catalog order. Any error
  // (bad JSON, an entry that is not an object or has no string name, a repeated name, a schema
  // that does not compile) ends the load; the message names the tool. With kOnFirstUse a schema is
  // compiled by the first validator() call for its tool instead.
  static Result<std::shared_ptr<const ToolCatalog>> load(
      std::string_view text = kToolCatalogText,
      ValidatorCompilation compilation = ValidatorCompilation::kAtLoad);

  // The JSON array answered by tools/list, in catalog order. Lives as long as the catalog.
  const Json& listed_tools() const { return listed_tools_; }

  // The validator of the tool's inputSchema; nullptr when no tool has that name (or, loaded with
  // kOnFirstUse, when its schema does not compile). Safe to call from any number of threads.
  const SchemaValidator* validator(std::string_view tool_name) const;

  // The tool names in catalog order.
  const std::vector<std::string>& tool_names() const { return tool_names_; }

 private:
  // One tool's validator, compiled from its schema (a member of listed_tools_) at most once.
  struct LazyValidator {
    explicit LazyValidator(const Json* schema_in) : schema(schema_in) {}
    const Json* schema;
    mutable std::once_flag compiled;
    mutable std::optional<SchemaValidator> validator;
  };

  ToolCatalog() = default;

  Json listed_tools_ = Json::array();
  std::vector<std::string> tool_names_;
  std::map<std::string, LazyValidator, std::less<>> validators_;
};

// The native host's reading of the catalog: the "name" of every entry whose name is a string, in
// catalog order. Fails only when the text is not a JSON array.
Result<std::vector<std::string>> catalog_tool_names(std::string_view text = kToolCatalogText);

}  // namespace quorvane
