// The JSON messages the native host exchanges with the companion extension over Chrome frames.
//
// The host builds its messages member by member (Json objects are sorted maps, so members come out
// in ascending name order) and reads only the members named here from what it receives. Nothing in
// this file touches threads or I/O; callers are the host's start-up, its Chrome reader and its
// connection handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/connector_message.h"
#include "wire/json_text.h"
#include "wire/uuid.h"

namespace quorvane {

// {"clients", "tools", "type": "ready", "version": "1.0.4", "windowsLanguage": name or null}
Json build_ready_message(const std::vector<std::string>& tool_names,
                         const std::vector<std::string>& clients,
                         const std::optional<std::string>& windows_language);

// {"agentId", "args", "client", "command", "deadline", "id", "type": "request"}; `command` is what
// the extension receives (already renamed for background inspection).
Json build_request_message(const Uuid& id, const IncomingRequest& request, std::string_view command,
                           std::uint64_t deadline_ms);

Json build_cancel_message(const Uuid& id);
Json build_toolbar_done_message(const Uuid& id);

// What a received value means to the host.
struct CapabilitiesMessage {
  std::vector<std::string> tools;  // catalog names the extension declared, catalog order, once each
};
struct ToolbarCancelMessage {
  Uuid id;
};
struct ResponseMessage {
  Uuid id;
  Json message;  // the whole object, passed on unchanged
};
struct IgnoredMessage {};
using ExtensionMessage =
    std::variant<IgnoredMessage, CapabilitiesMessage, ToolbarCancelMessage, ResponseMessage>;

// Classifies a value read from Chrome: capabilities (type "capabilities" and version "1.0.4"),
// else a toolbar cancel or a response when "id" is a string holding a UUID in any standard form,
// else ignored.
ExtensionMessage classify_extension_message(Json value, const std::vector<std::string>& tool_names);

// The answer an agent gets when the extension's response to its request cannot be read.
inline constexpr std::string_view kUnreadableResponse =
    "The extension's answer could not be read by the connector.";

// Classifies a frame body that the JSON reader refuses, from the string members before its fault: a
// toolbar cancel, or a response that fails its request with kUnreadableResponse when it names one;
// otherwise ignored. One unreadable message never ends the host.
ExtensionMessage classify_unreadable_message(std::string_view body);

// The catalog names (in catalog order) that equal some string element of `declared`; nothing when
// `declared` is not an array.
std::vector<std::string> capability_list(const Json& declared,
                                         const std::vector<std::string>& tool_names);

}  // namespace quorvane
