#include "mcp/inspection_flow.h"

#include "wire/limits.h"

namespace quorvane {
namespace {

bool is_string_equal(const Json& object, std::string_view member, std::string_view expected) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

bool lists_tool(const Json& reply, std::string_view tool) {
  auto tools = reply.find("tools");
  if (tools == reply.end() || !tools->is_array() || tools->empty()) return false;
  for (const Json& item : *tools) {
    if (item.is_string() && item.get_ref<const std::string&>() == tool) return true;
  }
  return false;
}

// Moves `from[member]` out of `from` (null when missing).
Json take_member(Json& from, const char* member) {
  auto it = from.find(member);
  if (it == from.end()) return nullptr;
  Json taken = std::move(*it);
  from.erase(it);
  return taken;
}

}  // namespace

Result<Json> judge_compatibility(std::string_view tool, Result<Json> outcome) {
  if (!outcome.ok()) {
    const std::string& message = outcome.error().message;
    if (message.find("Unknown browser command") != std::string::npos) {
      return make_error(ErrorKind::kOther, std::string(kExtensionPredatesChecks));
    }
    return make_error(ErrorKind::kOther, std::string(kConnectionCheckFailed) + message);
  }
  const Json& reply = *outcome;
  if (!reply.is_object() || !is_string_equal(reply, "extensionVersion", kConnectorVersion) ||
      !is_string_equal(reply, "connectorVersion", kConnectorVersion) || !lists_tool(reply, tool)) {
    return make_error(ErrorKind::kOther, std::string(kNotSupportedTogether));
  }
  return outcome;
}

ToolbarFallback plan_toolbar_fallback(const Json& call_arguments, Json background) {
  ToolbarFallback plan;
  plan.arguments = call_arguments.is_object() ? call_arguments : Json::object();
  plan.arguments["tabId"] = take_member(background, "tabId");
  plan.arguments["expectedUrl"] = take_member(background, "targetUrl");
  plan.answer = std::move(background);

  auto extensions = plan.answer.find("extensions");
  if (extensions == plan.answer.end() || !extensions->is_array()) return plan;
  for (std::size_t i = 0; i < extensions->size(); ++i) {
    const Json& item = (*extensions)[i];
    if (item.is_object() && is_string_equal(item, "status", "no_receiver"))
      plan.positions.push_back(i);
  }

  const Json* asked = nullptr;
  if (auto it = call_arguments.find("extensions"); it != call_arguments.end() && it->is_array()) {
    asked = &*it;
  }
  Json targets = Json::array();
  for (std::size_t i : plan.positions) {
    Json target = asked != nullptr && i < asked->size() ? (*asked)[i] : Json::object();
    if (!target.is_object()) target = Json::object();
    const Json& resolved = (*extensions)[i];
    auto id = resolved.find("extensionId");
    target["extensionId"] = id != resolved.end() ? *id : Json(nullptr);
    targets.push_back(std::move(target));
  }
  plan.arguments["extensions"] = std::move(targets);
  return plan;
}

void merge_toolbar_outcome(ToolbarFallback& fallback, const Result<Json>& outcome) {
  Json& extensions = fallback.answer["extensions"];
  if (!outcome.ok()) {
    for (std::size_t i : fallback.positions)
      extensions[i]["toolbarError"] = outcome.error().message;
    return;
  }
  const Json& reply = *outcome;
  if (!reply.is_object()) return;
  auto replaced = reply.find("extensions");
  if (replaced == reply.end() || !replaced->is_array() ||
      replaced->size() != fallback.positions.size()) {
    return;
  }
  for (std::size_t k = 0; k < fallback.positions.size(); ++k) {
    extensions[fallback.positions[k]] = (*replaced)[k];
  }
}

}  // namespace quorvane
