#include "mcp/tool_catalog.h"

namespace quorvane {

Result<std::shared_ptr<const ToolCatalog>> ToolCatalog::load(std::string_view) {
  return make_error(ErrorKind::kOther, "The tool catalog is not available yet.");
}

const SchemaValidator* ToolCatalog::validator(std::string_view tool_name) const {
  auto it = validators_.find(tool_name);
  return it == validators_.end() ? nullptr : &it->second;
}

Result<std::vector<std::string>> catalog_tool_names(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::move(parsed).error();
  if (!parsed->is_array()) return make_error(ErrorKind::kInvalidData, "The tool catalog is not a JSON array.");
  std::vector<std::string> names;
  for (const Json& entry : *parsed) {
    if (entry.is_object()) {
      auto it = entry.find("name");
      if (it != entry.end() && it->is_string()) names.push_back(it->get<std::string>());
    }
  }
  return names;
}

}  // namespace quorvane
