#include "mcp/request_meta.h"

#include "mcp/server_identity.h"

namespace quorvane {
namespace {

const Json* meta_of(const Json& params) {
  if (!params.is_object()) return nullptr;
  auto meta = params.find("_meta");
  return meta != params.end() && meta->is_object() ? &*meta : nullptr;
}

json_rpc::Refusal invalid_params(std::string_view message) {
  return json_rpc::Refusal{nullptr, json_rpc::kInvalidParams, std::string(message), nullptr};
}

json_rpc::Refusal unsupported_version(const std::string& requested) {
  Json supported = Json::array();
  std::string listed;
  for (std::string_view version : kStatelessProtocolVersions) {
    supported.push_back(version);
    listed += (listed.empty() ? "" : ", ") + std::string(version);
  }
  return json_rpc::Refusal{nullptr, json_rpc::kUnsupportedProtocolVersion,
                           "Unsupported protocol version: the server supports " + listed + ".",
                           Json{{"supported", std::move(supported)}, {"requested", requested}}};
}

std::string client_name_of(const Json& meta) {
  auto info = meta.find(kClientInfoMetaKey);
  if (info == meta.end() || !info->is_object()) return {};
  auto name = info->find("name");
  return name != info->end() && name->is_string() ? name->get<std::string>() : std::string();
}

}  // namespace

bool names_protocol_version(const Json& params) {
  const Json* meta = meta_of(params);
  return meta != nullptr && meta->contains(kProtocolVersionMetaKey);
}

bool names_stateless_version(const Json& params) {
  const Json* meta = meta_of(params);
  if (meta == nullptr) return false;
  auto version = meta->find(kProtocolVersionMetaKey);
  return version != meta->end() && version->is_string() &&
         serves_stateless_version(version->get_ref<const std::string&>());
}

std::variant<RequestMeta, json_rpc::Refusal> read_request_meta(const Json& params) {
  const Json* meta = meta_of(params);
  if (meta == nullptr) return invalid_params(kNoProtocolVersionMessage);
  auto version = meta->find(kProtocolVersionMetaKey);
  if (version == meta->end() || !version->is_string()) {
    return invalid_params(kNoProtocolVersionMessage);
  }
  const std::string& requested = version->get_ref<const std::string&>();
  if (!serves_stateless_version(requested)) return unsupported_version(requested);
  auto capabilities = meta->find(kClientCapabilitiesMetaKey);
  if (capabilities == meta->end() || !capabilities->is_object()) {
    return invalid_params(kNoClientCapabilitiesMessage);
  }
  return RequestMeta{requested, client_name_of(*meta)};
}

}  // namespace quorvane
