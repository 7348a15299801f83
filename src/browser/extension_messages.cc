#include "browser/extension_messages.h"

#include <set>

#include "wire/limits.h"

namespace quorvane {
namespace {

Json typed_message(std::string_view type, const Uuid& id) {
  Json message = Json::object();
  message["id"] = id.to_string();
  message["type"] = type;
  return message;
}

// The UUID held by a string "id" member, if any.
std::optional<Uuid> message_id(const Json& value) {
  auto it = value.find("id");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return Uuid::parse(it->get_ref<const std::string&>());
}

bool member_equals(const Json& object, const char* name, std::string_view expected) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

}  // namespace

Json build_ready_message(const std::vector<std::string>& tool_names,
                         const std::vector<std::string>& clients,
                         const std::optional<std::string>& windows_language) {
  Json message = Json::object();
  message["clients"] = clients;
  message["tools"] = tool_names;
  message["type"] = "ready";
  message["version"] = kConnectorVersion;
  message["windowsLanguage"] = windows_language ? Json(*windows_language) : Json(nullptr);
  return message;
}

Json build_request_message(const Uuid& id, const IncomingRequest& request, std::string_view command,
                           std::uint64_t deadline_ms) {
  Json message = typed_message("request", id);
  message["agentId"] = request.agent_id.to_string();
  message["args"] = request.args;
  message["client"] = request.client;
  message["command"] = command;
  message["deadline"] = deadline_ms;
  return message;
}

Json build_cancel_message(const Uuid& id) { return typed_message("cancel", id); }

Json build_toolbar_done_message(const Uuid& id) { return typed_message("toolbar_done", id); }

std::vector<std::string> capability_list(const Json& declared,
                                         const std::vector<std::string>& tool_names) {
  std::vector<std::string> list;
  if (!declared.is_array()) return list;
  std::set<std::string, std::less<>> wanted;
  for (const Json& element : declared) {
    if (element.is_string()) wanted.insert(element.get<std::string>());
  }
  std::set<std::string_view> taken;
  for (const std::string& name : tool_names) {
    if (wanted.count(name) != 0 && taken.insert(name).second) list.push_back(name);
  }
  return list;
}

ExtensionMessage classify_extension_message(Json value, const std::vector<std::string>& tool_names) {
  if (!value.is_object()) return IgnoredMessage{};
  if (member_equals(value, "type", "capabilities") &&
      member_equals(value, "version", kConnectorVersion)) {
    auto tools = value.find("tools");
    return CapabilitiesMessage{
        tools == value.end() ? std::vector<std::string>{} : capability_list(*tools, tool_names)};
  }
  auto id = message_id(value);
  if (!id) return IgnoredMessage{};
  if (member_equals(value, "type", "toolbar_cancel")) return ToolbarCancelMessage{*id};
  return ResponseMessage{*id, std::move(value)};
}

ExtensionMessage classify_unreadable_message(std::string_view body) {
  auto members = leading_string_members(body);
  auto id_text = members.find("id");
  if (id_text == members.end()) return IgnoredMessage{};
  auto id = Uuid::parse(id_text->second);
  if (!id) return IgnoredMessage{};
  auto type = members.find("type");
  if (type != members.end() && type->second == "toolbar_cancel") return ToolbarCancelMessage{*id};
  Json failure = Json::object();
  failure["error"] = kUnreadableResponse;
  failure["id"] = id_text->second;
  return ResponseMessage{*id, std::move(failure)};
}

}  // namespace quorvane
