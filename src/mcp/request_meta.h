// The per-request protocol fields of the stateless era, read from a request's `params._meta`:
// the protocol version (required), the client's capabilities (required, an object) and the
// client's identity (optional; only its `name` is used, for the client kind).
//
// A request whose `_meta` has no protocol version member belongs to the handshake era and is not
// read here. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "mcp/json_rpc.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr const char* kProtocolVersionMetaKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* kClientCapabilitiesMetaKey =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr const char* kClientInfoMetaKey = "io.modelcontextprotocol/clientInfo";

inline constexpr std::string_view kNoProtocolVersionMessage =
    "Invalid params: _meta needs io.modelcontextprotocol/protocolVersion, a string.";
inline constexpr std::string_view kNoClientCapabilitiesMessage =
    "Invalid params: _meta needs io.modelcontextprotocol/clientCapabilities, an object.";

struct RequestMeta {
  std::string protocol_version;
  // `name` of the client info; empty when the request names no client (or gives no string name).
  std::string client_name;
};

// True when `params` has a `_meta` object with a protocol version member, whatever its value:
// such a request is served statelessly.
bool names_protocol_version(const Json& params);

// True when `params._meta` names, as a string, a protocol version that is served per request: a
// request of that revision, which has no `initialize`.
bool names_stateless_version(const Json& params);

// The fields of `params._meta`, or the error to answer with (its id left null): invalid params
// when a required field is missing or of the wrong type, the unsupported-version error (listing
// the stateless versions and the requested one) when the version is not served per request.
std::variant<RequestMeta, json_rpc::Refusal> read_request_meta(const Json& params);

}  // namespace quorvane
