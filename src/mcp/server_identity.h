// Who the MCP server says it is: name, version, capabilities, the instructions for the agent, the
// protocol versions of both eras, and every reply that carries the server's description (the one
// place that builds them). Also the agent's client kind.
//
// Two protocol eras: the handshake era (an `initialize` request opens the session and its
// clientInfo names the agent) and the stateless era (from 2026-07-28: every request carries its
// protocol version and client in `params._meta`, results carry `resultType`, and
// `server/discover` describes the server).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kServerName = "chrome-quorvane";

// Newest first; the first one is what the server names as its own.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The versions a stateless request may name in its `_meta` (the others are reached only through
// `initialize`). Listed by `server/discover` and by the unsupported-version error.
inline constexpr std::array<std::string_view, 1> kStatelessProtocolVersions = {"2026-07-28"};

extern const std::string_view kInstructions;

enum class ProtocolEra { kHandshake, kStateless };

// The version a client asking for `requested` gets: the same when it is known, else the newest.
std::string_view negotiate_protocol_version(std::string_view requested);

// True when a stateless request may name `version`.
bool serves_stateless_version(std::string_view version);

// The `initialize` result for a client that asked for `requested`.
Json initialize_result(std::string_view requested);

// The `server/discover` result: the stateless versions, the capabilities, the instructions, the
// server's identity in `_meta`, and caching hints.
Json discover_result();

// The `tools/list` result for `tools` (the whole catalog: a cursor is ignored).
Json tools_list_result(const Json& tools, ProtocolEra era);

// The compact JSON text of the three results above, written without building them as values: the
// session answers with these, so listing the tools never builds the catalog's JSON tree (the tool
// list comes as text, `tools_text`, written at build time). Byte for byte the text of the values.
std::string initialize_result_text(std::string_view requested);
std::string discover_result_text();
std::string tools_list_result_text(std::string_view tools_text, ProtocolEra era);

// `result` as a reply of `era`: unchanged for the handshake era; for the stateless era with
// `resultType` "complete" and the server's identity in `_meta`.
Json era_result(Json result, ProtocolEra era);

// "codex", "claude", "gemini" or "other" for a clientInfo name: ASCII letters are lower-cased
// (other bytes stay as they are), then the first of codex, claude, gemini found as a substring
// wins.
std::string client_kind(std::string_view client_name);

}  // namespace quorvane
