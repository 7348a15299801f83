#include "mcp/tool_catalog.h"

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

// The members of an MCP Tool; anything else in the catalog text (such as `execution`) stays
// private to the catalog and is never listed.
constexpr std::array<std::string_view, 8> kToolMembers = {
    "name", "title", "description", "inputSchema", "outputSchema", "annotations", "icons", "_meta"};

Error catalog_error(std::string message) {
  return make_error(ErrorKind::kInvalidData, "Tool catalog: " + std::move(message));
}

Result<Json> parse_catalog_array(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return with_prefix("Tool catalog: ", std::move(parsed).error());
  if (!parsed->is_array()) return catalog_error("the text is not a JSON array.");
  return std::move(*parsed);
}

// The members of MCP tool annotations.
constexpr std::array<std::string_view, 5> kAnnotationMembers = {
    "title", "readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"};

// Moves the kept members out of `object`.
template <std::size_t N>
Json only_members(Json& object, const std::array<std::string_view, N>& kept) {
  Json out = Json::object();
  for (std::string_view member : kept) {
    auto it = object.find(member);
    if (it != object.end()) out[std::string(member)] = std::move(*it);
  }
  return out;
}

// Takes the listed members out of the catalog entry.
Json listed_form(Json& entry) {
  Json tool = only_members(entry, kToolMembers);
  auto annotations = tool.find("annotations");
  if (annotations != tool.end() && annotations->is_object()) {
    *annotations = only_members(*annotations, kAnnotationMembers);
  }
  return tool;
}

}  // namespace

Result<std::shared_ptr<const ToolCatalog>> ToolCatalog::load(std::string_view text,
                                                             ValidatorCompilation compilation) {
  auto entries = parse_catalog_array(text);
  if (!entries) return std::move(entries).error();
  std::shared_ptr<ToolCatalog> catalog(new ToolCatalog());
  // Reserved so that the schemas the validators point to never move.
  catalog->listed_tools_.get_ref<Json::array_t&>().reserve(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Json& entry = (*entries)[i];
    auto name = entry.is_object() ? entry.find("name") : Json::iterator();
    if (!entry.is_object() || name == entry.end() || !name->is_string()) {
      return catalog_error("entry " + std::to_string(i) + " has no string \"name\".");
    }
    std::string tool = name->get<std::string>();
    if (catalog->validators_.count(tool) != 0) {
      return catalog_error("tool \"" + tool + "\" is listed twice.");
    }
    auto schema = entry.find("inputSchema");
    if (schema == entry.end() || !schema->is_object()) {
      return catalog_error("tool \"" + tool + "\" has no \"inputSchema\" object.");
    }
    catalog->tool_names_.push_back(tool);
    catalog->listed_tools_.push_back(listed_form(entry));
    const Json* listed_schema = &catalog->listed_tools_.back().at("inputSchema");
    auto& lazy = catalog->validators_.try_emplace(tool, listed_schema).first->second;
    if (compilation == ValidatorCompilation::kAtLoad) {
      auto validator = SchemaValidator::compile(*listed_schema);
      if (!validator) {
        return with_prefix("Tool catalog: tool \"" + tool + "\": ", std::move(validator).error());
      }
      std::call_once(lazy.compiled, [&] { lazy.validator = std::move(*validator); });
    }
  }
  catalog->listed_tools_text_ = to_json_text(catalog->listed_tools_);
  return std::shared_ptr<const ToolCatalog>(std::move(catalog));
}

const SchemaValidator* ToolCatalog::validator(std::string_view tool_name) const {
  auto it = validators_.find(tool_name);
  if (it == validators_.end()) return nullptr;
  const LazyValidator& lazy = it->second;
  std::call_once(lazy.compiled, [&lazy] {
    auto validator = SchemaValidator::compile(*lazy.schema);
    if (validator) lazy.validator = std::move(*validator);
  });
  return lazy.validator ? &*lazy.validator : nullptr;
}

Result<std::vector<std::string>> catalog_tool_names(std::string_view text) {
  auto entries = parse_catalog_array(text);
  if (!entries) return std::move(entries).error();
  std::vector<std::string> names;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    auto it = entry.find("name");
    if (it != entry.end() && it->is_string()) names.push_back(it->get<std::string>());
  }
  return names;
}

}  // namespace quorvane
