// Who the MCP server says it is: name, version, capabilities, the instructions for the agent, and
// the protocol-version negotiation of `initialize`. Also the agent's client kind.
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

extern const std::string_view kInstructions;

// The version a client asking for `requested` gets: the same when it is known, else the newest.
std::string_view negotiate_protocol_version(std::string_view requested);

// The `initialize` result for a client that asked for `requested`.
Json initialize_result(std::string_view requested);

// "codex", "claude", "gemini" or "other" for a clientInfo name: ASCII letters are lower-cased
// (other bytes stay as they are), then the first of codex, claude, gemini found as a substring
// wins.
std::string client_kind(std::string_view client_name);

}  // namespace quorvane
